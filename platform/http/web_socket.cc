/*
 * Opens a WebSocket over a client's libsoup session and passes its text messages and its closing
 * on to two callbacks. connect fills gaps in the request from the client's options, awaits the
 * handshake and turns a GLib error into http::Error. The resulting object hooks the connection's
 * signals to its own address, which is why the destructor must unhook them. Sending and closing
 * both depend on the connection still being open.
 */
#include "platform/http/web_socket.h"

#include "platform/async/gio.h"
#include "platform/http/client_impl.h"

namespace http {
namespace {

auto handshakeStart(SoupSession* session, SoupMessage* message) {
  return [session, message](GCancellable* scope, GAsyncReadyCallback done, gpointer data) {
    // The two nulls mean that no Origin header and no subprotocols are offered.
    soup_session_websocket_connect_async(session, message, nullptr, nullptr, G_PRIORITY_DEFAULT, scope, done, data);
  };
}

auto handshakeFinish() {
  return [](GObject* source, GAsyncResult* result, GError** error) {
    return glib::adopt(soup_session_websocket_connect_finish(SOUP_SESSION(source), result, error));
  };
}

}  // namespace

// The client's base URL and headers only fill what the request leaves unset, so a header of the
// same name in the request wins. The handshake is sent as GET whatever request.method says.
async::Task<std::unique_ptr<WebSocket>> WebSocket::connect(const Client& client, Request request) {
  if (request.baseUrl.empty()) request.baseUrl = client.options().baseUrl;
  for (const auto& [name, value] : client.options().headers.entries()) {
    if (!request.headers.contains(name)) request.headers.set(name, value);
  }
  const std::string url = request.url();
  auto message = glib::adopt(soup_message_new("GET", url.c_str()));
  if (!message) throw Error(ErrorKind::unknown, request, "invalid URL");
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  for (const auto& [name, value] : request.headers.entries()) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  std::optional<async::GioError> failure;
  glib::Ref<SoupWebsocketConnection> connection;
  try {
    auto start = handshakeStart(client.session(), message.get());
    auto finish = handshakeFinish();
    connection = co_await async::gio<glib::Ref<SoupWebsocketConnection>>(start, finish);
  } catch (const async::GioError& e) {
    failure = e;
  }
  if (failure) {
    // This error domain means the peer's answer was not a valid upgrade, so the failure carries
    // the HTTP status, for example 401. Other domains, such as a failed name lookup, go through
    // kindForGio and carry no response.
    if (failure->domain == SOUP_WEBSOCKET_ERROR) {
      Response response;
      response.status = static_cast<int>(soup_message_get_status(message.get()));
      response.request = request;
      throw Error(ErrorKind::badResponse, request, "no WebSocket upgrade", std::move(response),
                  std::make_exception_ptr(*failure));
    }
    throw Error(kindForGio(failure->domain, failure->code), request, "", std::nullopt,
                std::make_exception_ptr(*failure));
  }
  co_return std::unique_ptr<WebSocket>(new WebSocket(std::move(connection)));
}

WebSocket::WebSocket(glib::Ref<SoupWebsocketConnection> connection) : _connection(std::move(connection)) {
  g_signal_connect(_connection.get(), "message", G_CALLBACK(onMessageSignal), this);
  g_signal_connect(_connection.get(), "closed", G_CALLBACK(onClosedSignal), this);
}

// Handlers go first, so that closing cannot call back into an object that is being destroyed; the
// owner therefore gets no onClosed call for this close.
WebSocket::~WebSocket() {
  g_signal_handlers_disconnect_by_data(_connection.get(), this);
  if (isOpen()) soup_websocket_connection_close(_connection.get(), SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
}

// Binary messages are dropped, and so are texts that arrive before a callback is set.
void WebSocket::onMessageSignal(SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer self) {
  auto* socket = static_cast<WebSocket*>(self);
  if (type != SOUP_WEBSOCKET_DATA_TEXT || !socket->_onMessage) return;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // An empty GBytes may hand out a null pointer, which std::string must not be given.
  socket->_onMessage(std::string(data ? data : "", size));
}

void WebSocket::onClosedSignal(SoupWebsocketConnection*, gpointer self) {
  auto* socket = static_cast<WebSocket*>(self);
  if (socket->_onClosed) socket->_onClosed();
}

// Once closing has begun the text is dropped silently; a caller that needs to know has to ask
// isOpen() first.
void WebSocket::send(const std::string& text) {
  if (isOpen()) soup_websocket_connection_send_text(_connection.get(), text.c_str());
}

void WebSocket::close(unsigned short code) {
  if (isOpen()) soup_websocket_connection_close(_connection.get(), code, nullptr);
}

bool WebSocket::isOpen() const {
  return soup_websocket_connection_get_state(_connection.get()) == SOUP_WEBSOCKET_STATE_OPEN;
}

}  // namespace http
