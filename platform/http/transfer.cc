// One request on the wire. libsoup has one I/O time limit for everything; the panel wants a
// limit per phase, so the exchange follows the message's signals and runs its own timer:
// connecting (up to the connection being ready, TLS included), sending (up to the body being
// written) and receiving (up to the headers, then between body chunks). A second timer holds
// the optional overall limits of the head and of the body.
#include <cstring>
#include <utility>

#include "platform/async/gio.h"
#include "platform/async/time.h"
#include "platform/http/cancel_token.h"
#include "platform/http/client_impl.h"
#include "platform/json/bounded_json.h"

namespace http {
namespace {

constexpr gsize kChunk = 64 * 1024;

enum class Phase { connecting, sending, receiving };

// Makes one cancellable follow another (the scope's, a cancel token) until it is dropped.
class CancelLink {
 public:
  CancelLink() = default;
  CancelLink(GCancellable* source, GCancellable* target) : _source(glib::retain(source)) {
    if (!source) return;
    _id = g_cancellable_connect(
        source, G_CALLBACK(+[](GCancellable*, gpointer t) { g_cancellable_cancel(G_CANCELLABLE(t)); }),
        g_object_ref(target), g_object_unref);
  }
  CancelLink(CancelLink&& other) noexcept : _source(std::move(other._source)), _id(std::exchange(other._id, 0)) {}
  CancelLink& operator=(CancelLink&& other) noexcept {
    if (this != &other) {
      drop();
      _source = std::move(other._source);
      _id = std::exchange(other._id, 0);
    }
    return *this;
  }
  ~CancelLink() { drop(); }

 private:
  void drop() {
    if (_source && _id) g_cancellable_disconnect(_source.get(), _id);
    _id = 0;
    _source.reset();
  }
  glib::Ref<GCancellable> _source;
  gulong _id = 0;
};

// Lives as long as the transfer; the message's signal handlers point at it and are
// disconnected before it goes.
struct Exchange {
  Exchange(const ClientOptions& options, glib::Ref<SoupMessage> message)
      : options(options), message(std::move(message)), cancellable(glib::adopt(g_cancellable_new())) {}
  ~Exchange() {
    timer.reset();
    overall.reset();
    g_signal_handlers_disconnect_by_data(message.get(), this);
    // A frame destroyed mid-transfer must not leave libsoup working for nobody.
    if (!finished) g_cancellable_cancel(cancellable.get());
  }

  const ClientOptions& options;
  glib::Ref<SoupMessage> message;
  glib::Ref<GCancellable> cancellable;  // what libsoup and the body reads watch
  CancelLink tokenLink;
  CancelLink scopeLink;
  bool started = false;
  bool finished = false;
  Phase phase = Phase::connecting;
  std::optional<ErrorKind> timedOut;
  std::optional<async::Timer> timer;
  std::optional<async::Timer> overall;  // the head's, then the body's limit
  bool headArmed = false;

  std::optional<async::Timer> expiry(const std::optional<std::chrono::milliseconds>& limit, ErrorKind kind) {
    if (!limit) return std::nullopt;
    return async::Timer::once(*limit, [this, kind] {
      timedOut = kind;
      g_cancellable_cancel(cancellable.get());
    });
  }

  void arm(const std::optional<std::chrono::milliseconds>& limit, ErrorKind kind) {
    timer.reset();
    timer = expiry(limit, kind);
  }

  // Called once the answer's headers are in.
  void headersIn() {
    overall.reset();
    overall = expiry(options.bodyTimeout, ErrorKind::receiveTimeout);
  }

  void enter(Phase next) {
    if (started && next <= phase) return;
    started = true;
    phase = next;
    if (next != Phase::connecting && !headArmed) {
      headArmed = true;
      overall = expiry(options.headTimeout, ErrorKind::receiveTimeout);
    }
    switch (next) {
      case Phase::connecting: arm(options.connectTimeout, ErrorKind::connectionTimeout); break;
      case Phase::sending: arm(options.sendTimeout, ErrorKind::sendTimeout); break;
      case Phase::receiving: arm(options.receiveTimeout, ErrorKind::receiveTimeout); break;
    }
  }

  static void onNetworkEvent(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer self) {
    if (event == G_SOCKET_CLIENT_COMPLETE) static_cast<Exchange*>(self)->enter(Phase::sending);
  }
  static void onWroteHeaders(SoupMessage*, gpointer self) { static_cast<Exchange*>(self)->enter(Phase::sending); }
  static void onWroteBody(SoupMessage*, gpointer self) { static_cast<Exchange*>(self)->enter(Phase::receiving); }

  void connectSignals() {
    g_signal_connect(message.get(), "network-event", G_CALLBACK(onNetworkEvent), this);
    g_signal_connect(message.get(), "wrote-headers", G_CALLBACK(onWroteHeaders), this);
    g_signal_connect(message.get(), "wrote-body", G_CALLBACK(onWroteBody), this);
  }
};

ErrorKind kindOf(const async::GioError& error, const Exchange& exchange, const Request& request) {
  if (exchange.timedOut) return *exchange.timedOut;
  if (request.cancelToken && request.cancelToken->cancelled()) return ErrorKind::cancel;
  if (error.matches(G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    return exchange.phase == Phase::connecting ? ErrorKind::connectionTimeout : ErrorKind::receiveTimeout;
  }
  return kindForGio(error.domain, error.code);
}

std::string bodyText(const nlohmann::json& body, const char** contentType) {
  if (body.is_string()) {
    *contentType = "text/plain; charset=utf-8";
    return body.get<std::string>();
  }
  *contentType = "application/json";
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Built outside the coroutine: the awaiter keeps these callables, and GCC 12 has mishandled
// lambdas made inside coroutine frames.
auto sendStart(SoupSession* session, Exchange* exchange) {
  return [session, exchange](GCancellable* scope, GAsyncReadyCallback done, gpointer data) {
    exchange->scopeLink = CancelLink(scope, exchange->cancellable.get());
    soup_session_send_async(session, exchange->message.get(), G_PRIORITY_DEFAULT,
                            exchange->cancellable.get(), done, data);
  };
}

auto sendFinish() {
  return [](GObject* source, GAsyncResult* result, GError** error) {
    return glib::adopt(soup_session_send_finish(SOUP_SESSION(source), result, error));
  };
}

auto readStart(GInputStream* stream, Exchange* exchange) {
  return [stream, exchange](GCancellable* scope, GAsyncReadyCallback done, gpointer data) {
    exchange->scopeLink = CancelLink(scope, exchange->cancellable.get());
    g_input_stream_read_bytes_async(stream, kChunk, G_PRIORITY_DEFAULT, exchange->cancellable.get(), done, data);
  };
}

auto readFinish() {
  return [](GObject* source, GAsyncResult* result, GError** error) {
    return glib::adopt(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error));
  };
}

Headers responseHeaders(SoupMessage* message) {
  Headers headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_message_get_response_headers(message));
  const char* name;
  const char* value;
  while (soup_message_headers_iter_next(&iter, &name, &value)) headers.set(name, value);
  return headers;
}

std::string validUtf8(std::string text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  glib::Chars fixed(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return fixed.get();
}

}  // namespace

ErrorKind kindForGio(GQuark domain, int code) {
  if (domain == G_IO_ERROR && code == G_IO_ERROR_CANCELLED) return ErrorKind::cancel;
  if (domain == G_TLS_ERROR && code == G_TLS_ERROR_BAD_CERTIFICATE) return ErrorKind::badCertificate;
  if (domain == G_IO_ERROR && code == G_IO_ERROR_TIMED_OUT) return ErrorKind::connectionTimeout;
  if (domain == G_IO_ERROR || domain == G_RESOLVER_ERROR || domain == G_TLS_ERROR ||
      domain == SOUP_SESSION_ERROR) {
    return ErrorKind::connectionError;
  }
  return ErrorKind::unknown;
}

nlohmann::json decodeBody(const std::string& raw, ResponseType type, const char* contentType, std::string* jsonText) {
  if (type == ResponseType::bytes) return raw;
  std::string text = validUtf8(raw);
  if (type == ResponseType::json && contentType && !text.empty()) {
    const std::string ct = contentType;
    const bool isJson = ct.find("application/json") != std::string::npos || ct.find("+json") != std::string::npos;
    if (isJson) {
      auto decoded = bounded_json::parse(text);
      // A body that claims to be JSON but is not stays as text, like any other body.
      if (!decoded.is_discarded()) {
        if (jsonText) *jsonText = std::move(text);
        return decoded;
      }
    }
  }
  return text;
}

async::Task<Response> transfer(std::shared_ptr<Client::Impl> client, Request request) {
  const std::string url = request.url();
  auto message = glib::adopt(soup_message_new(request.method.c_str(), url.c_str()));
  if (!message) throw Error(ErrorKind::unknown, request, "invalid URL");
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  for (const auto& [name, value] : request.headers.entries()) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  if (request.body) {
    const char* contentType = nullptr;
    const std::string text = bodyText(*request.body, &contentType);
    if (request.headers.contains("Content-Type")) contentType = nullptr;
    glib::Ref<GBytes> bytes(g_bytes_new(text.data(), text.size()));
    soup_message_set_request_body_from_bytes(message.get(), contentType, bytes.get());
  }

  auto exchange = std::make_unique<Exchange>(client->options, std::move(message));
  exchange->connectSignals();
  if (request.cancelToken) exchange->tokenLink = CancelLink(request.cancelToken->cancellable(), exchange->cancellable.get());
  exchange->enter(Phase::connecting);
  if (request.cancelToken && request.cancelToken->cancelled()) {
    throw Error(ErrorKind::cancel, request);
  }

  std::optional<async::GioError> ioFailure;
  glib::Ref<GInputStream> stream;
  std::string raw;
  bool tooLarge = false;
  try {
    auto start = sendStart(client->session.get(), exchange.get());
    auto finish = sendFinish();
    stream = co_await async::gio<glib::Ref<GInputStream>>(start, finish);
    // The answer's headers are in: from here the receive limit counts between chunks.
    exchange->enter(Phase::receiving);
    exchange->arm(client->options.receiveTimeout, ErrorKind::receiveTimeout);
    exchange->headersIn();
    for (;;) {
      auto readS = readStart(stream.get(), exchange.get());
      auto readF = readFinish();
      glib::Ref<GBytes> chunk = co_await async::gio<glib::Ref<GBytes>>(readS, readF);
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
      if (size == 0) break;
      raw.append(data, size);
      if (client->options.maxBodyBytes && raw.size() > *client->options.maxBodyBytes) {
        tooLarge = true;
        break;
      }
      exchange->arm(client->options.receiveTimeout, ErrorKind::receiveTimeout);
    }
  } catch (const async::GioError& e) {
    ioFailure = e;
  }
  exchange->timer.reset();
  exchange->overall.reset();
  if (tooLarge) {
    // The rest of the body is not wanted: the destructor's cancel drops the connection. Like an
    // answer that does not end in time, it could not be received within the client's bounds,
    // and callers treat it as such.
    throw Error(ErrorKind::receiveTimeout, request, "answer body over the size limit");
  }
  exchange->finished = true;
  exchange->scopeLink = CancelLink();
  if (ioFailure) {
    const ErrorKind kind = kindOf(*ioFailure, *exchange, request);
    throw Error(kind, request, "", std::nullopt, std::make_exception_ptr(*ioFailure));
  }

  Response response;
  SoupMessage* msg = exchange->message.get();
  response.status = static_cast<int>(soup_message_get_status(msg));
  response.headers = responseHeaders(msg);
  if (GUri* answered = soup_message_get_uri(msg)) {
    glib::Chars text(g_uri_to_string(answered));
    response.url = text.get();
  }
  const char* contentType = soup_message_headers_get_content_type(soup_message_get_response_headers(msg), nullptr);
  response.body = decodeBody(raw, request.responseType.value_or(ResponseType::json), contentType, &response.jsonText);
  response.request = request;
  if (response.status < 200 || response.status > 299) {
    throw Error(ErrorKind::badResponse, request, "", std::move(response));
  }
  co_return response;
}

}  // namespace http
