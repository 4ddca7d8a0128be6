/*
 * Talks to the core's control port: it reads configuration, groups and latencies, switches mode
 * and node, and streams traffic counts over a WebSocket. Each request asks the endpoint callback
 * for address and secret, so a changed port is picked up by the next call. Reads go through
 * _httpGet and turn a failure into an empty or false result, while the switching calls let it
 * reach their caller. Plain requests share one lazily built HTTP client; each traffic stream has
 * its own. At most one stream is current: it sits in a slot shared with the running subscription,
 * and a new subscription or closeTraffic ends it.
 */
#include "client/services/singbox/singbox_clash_api.h"

#include <libsoup/soup.h>

#include "client/services/app_logger.h"
#include "client/services/crypto_helper.h"
#include "client/services/outside_text.h"
#include "client/services/singbox/node_tags.h"
#include "client/services/singbox/singbox_config_builder.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/attempt.h"
#include "platform/async/cancel.h"
#include "platform/async/event.h"
#include "platform/async/gio.h"
#include "platform/async/time.h"
#include "platform/glib/handles.h"
#include "platform/http/error.h"
#include "platform/http/web_socket.h"

namespace client {

namespace {

std::string clashPercentEncode(std::string_view text, std::string_view keep, bool blankAsPlus) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // unsigned char keeps `c >> 4` within 0..15 for bytes above 0x7F. Text is encoded byte by byte,
  // so "é" (C3 A9 in UTF-8) becomes "%C3%A9".
  for (unsigned char c : text) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || (c < 0x80 && keep.find(static_cast<char>(c)) != std::string_view::npos)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && blankAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string describe(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

// A traffic socket and the end of the stream that reads it.
struct TrafficStream {
  std::unique_ptr<http::WebSocket> socket;
  // Set by the socket closing or by endStream; readTraffic waits on it.
  async::Event ended;
};

// Ends `stream`, and forgets it when it is the client's `current` one.
void endStream(std::shared_ptr<TrafficStream>& current, const std::shared_ptr<TrafficStream>& stream) {
  // A stream may be ended twice, by its replacement and by its own StreamEnd: the second time the
  // socket is already gone and `current` may hold a newer stream, which must stay.
  if (!stream) return;
  if (stream->socket) stream->socket->close();
  stream->socket.reset();
  stream->ended.set();
  // Last on purpose: callers may pass the slot as both arguments, and after the reset `stream` is
  // empty as well.
  if (current == stream) current.reset();
}

// Ends `stream` as it goes, and forgets it when it is still `current`.
class StreamEnd {
 public:
  StreamEnd(std::shared_ptr<TrafficStream>& current, std::shared_ptr<TrafficStream> stream)
      : _current(current), _stream(std::move(stream)) {}
  StreamEnd(const StreamEnd&) = delete;
  StreamEnd& operator=(const StreamEnd&) = delete;
  ~StreamEnd() { endStream(_current, _stream); }

 private:
  // A reference into the slot, so the slot must live longer than this object.
  std::shared_ptr<TrafficStream>& _current;
  std::shared_ptr<TrafficStream> _stream;
};

// A traffic message: (down, up), or none for one to skip.
std::optional<std::pair<std::int64_t, std::int64_t>> readFrame(const std::string& text) {
  nlohmann::json frame = nlohmann::json::parse(text, nullptr, false);
  if (!frame.is_object()) return std::nullopt;
  auto number = [&](const char* key) -> std::optional<std::int64_t> {
    auto it = frame.find(key);
    // A missing or null count is 0, but one of another type drops the whole message. {"up": 12.9}
    // gives (0, 12), down first.
    if (it == frame.end() || it->is_null()) return 0;
    if (!it->is_number()) return std::nullopt;
    double value = it->get<double>();
    // Converting a double outside the int64 range is undefined, and the range ends near 9.22e18.
    // The test is written as a negation so that NaN, which fails both comparisons, is refused as
    // well.
    if (!(value > -9.2e18 && value < 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(value);  // the fraction is dropped
  };
  auto up = number("up");
  auto down = number("down");
  if (!up || !down) return std::nullopt;
  return std::make_pair(*down, *up);
}

// Connects the traffic socket of `request` and reads it until `stream` ends. `current` is the
// client's current stream, kept alive by the caller: a stream replaced while it connected reads
// nothing.
async::Task<void> readTraffic(std::shared_ptr<http::Client> client, http::Request request,
                              const std::shared_ptr<TrafficStream>* current, std::shared_ptr<TrafficStream> stream,
                              std::function<void(std::int64_t, std::int64_t)> onFrame) {
  using namespace std::chrono_literals;
  auto connecting = async::withTimeout(http::WebSocket::connect(*client, request), 3s);
  std::unique_ptr<http::WebSocket> socket = co_await std::move(connecting);
  // subscribeTraffic or closeTraffic may have run during the wait. Returning here destroys the new
  // socket before it gets a callback.
  if (*current != stream) co_return;  // replaced while connecting
  // The stream owns the socket and the socket keeps its callback, so a strong pointer there would
  // form a cycle that keeps both alive.
  std::weak_ptr<TrafficStream> weak = stream;
  socket->onMessage([onFrame](const std::string& text) {
    if (auto frame = readFrame(text)) onFrame(frame->first, frame->second);
  });
  socket->onClosed([weak] {
    if (auto s = weak.lock()) s->ended.set();
  });
  stream->socket = std::move(socket);
  // Holds the coroutine, and with it the HTTP client, for as long as the socket is in use.
  co_await stream->ended.wait();
}

std::optional<std::int64_t> integerMember(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

// A control-port answer read as JSON; text that is no JSON fails like an answer that never came.
async::Task<nlohmann::json> readJson(async::Task<std::string> reading) {
  std::string text = co_await std::move(reading);
  co_return nlohmann::json::parse(text);
}

// Built outside the coroutine: the awaiter keeps these callables.
auto sendStart(SoupSession* session, SoupMessage* message) {
  // These are bare pointers: the client and the message in readBody's frame must keep them valid
  // until the request is finished.
  return [session, message](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
    soup_session_send_and_read_async(session, message, G_PRIORITY_DEFAULT, cancellable, done, data);
  };
}

auto sendFinish(SoupSession* session) {
  return [session](GObject*, GAsyncResult* result, GError** error) {
    return glib::Ref<GBytes>(soup_session_send_and_read_finish(session, result, error));
  };
}

async::Task<glib::Ref<GBytes>> readBody(std::shared_ptr<http::Client> client, glib::Ref<SoupMessage> message) {
  auto start = sendStart(client->session(), message.get());
  auto finish = sendFinish(client->session());
  glib::Ref<GBytes> bytes = co_await async::gio<glib::Ref<GBytes>>(std::move(start), std::move(finish));
  co_return bytes;
}

}  // namespace

// The client's current traffic stream, if any.
struct SingboxClashApi::TrafficSlot {
  std::shared_ptr<TrafficStream> stream;
};

SingboxClashApi::SingboxClashApi(std::function<ClashApiEndpoint()> endpoint)
    : _endpoint(std::move(endpoint)), _traffic(std::make_shared<TrafficSlot>()) {}

ClashApiEndpoint SingboxClashApi::endpoint() const {
  if (_endpoint) return _endpoint();
  // Without a callback, port 0 gives an address no request can reach, so calls fail in the usual
  // way instead of invoking an empty function.
  return {"127.0.0.1:0", {}};
}

std::string SingboxClashApi::newSecret() {
  // 16 random bytes become 32 hex digits, two per byte with leading zeros kept: 0x0A gives "0a".
  std::uint8_t bytes[16];
  CryptoHelper::randomBytes(bytes, sizeof bytes);
  static const char hex[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char b : bytes) {
    secret += hex[b >> 4];
    secret += hex[b & 15];
  }
  return secret;
}

// A slash in a tag is encoded too, so the tag stays one path segment: "a/b c" becomes "a%2Fb%20c".
std::string SingboxClashApi::encodePathComponent(std::string_view text) { return clashPercentEncode(text, "-_.!~*'()", false); }

// A blank becomes a plus, and the separators of a query are encoded: "a b&c" becomes "a+b%26c".
std::string SingboxClashApi::encodeQueryComponent(std::string_view text) { return clashPercentEncode(text, "-._~", true); }

std::string SingboxClashApi::_baseUrl(const ClashApiEndpoint& endpoint) { return "http://" + endpoint.address; }

std::shared_ptr<http::Client> SingboxClashApi::_session() {
  if (!_http) _http = directHttpClient();
  return _http;
}

std::unique_ptr<http::Client> SingboxClashApi::directHttpClient(std::chrono::milliseconds limit) {
  http::ClientOptions options;
  options.connectTimeout = limit;
  options.proxy = http::Proxy::direct();
  return std::make_unique<http::Client>(std::move(options));
}

// `limit` is for each half of the answer: 3 s gives the whole request 6 s. Whatever goes wrong, be
// it a bad URL, a timeout or text that is not UTF-8, is logged here and thrown on.
async::Task<std::string> SingboxClashApi::_httpGet(std::string url, std::chrono::milliseconds limit) {
  std::shared_ptr<http::Client> client = _session();
  ClashApiEndpoint current = endpoint();
  std::string text;
  try {
    glib::Ref<SoupMessage> message(soup_message_new("GET", url.c_str()));
    if (!message) throw std::runtime_error("invalid URL");
    if (!current.secret.empty()) {
      std::string bearer = "Bearer " + current.secret;
      soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Authorization", bearer.c_str());
    }
    // The head and then the body may each take the whole limit. Any answer counts, whatever
    // its status: the core answers errors with JSON the callers read.
    auto reading = async::withTimeout(readBody(client, std::move(message)), 2 * limit);
    glib::Ref<GBytes> bytes = co_await std::move(reading);
    gsize size = 0;
    const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    text.assign(data ? data : "", size);
    if (!isValidUtf8(text)) throw std::runtime_error("answer is not UTF-8");
  } catch (...) {
    // Logged on its way through, a stop included; the handler awaits nothing.
    appLogger.e("[ClashAPI] GET " + url + " FAILED: " + describe(std::current_exception()));
    throw;
  }
  co_return text;
}

async::Task<void> SingboxClashApi::_send(std::string method, std::string url, nlohmann::json body) {
  using namespace std::chrono_literals;
  std::shared_ptr<http::Client> client = _session();
  http::Request request;
  request.method = method;
  request.path = url;
  request.body = std::move(body);
  request.responseType = http::ResponseType::text;
  request.headers.set("Content-Type", "application/json; charset=utf-8");
  ClashApiEndpoint current = endpoint();
  if (!current.secret.empty()) request.headers.set("Authorization", "Bearer " + current.secret);
  // An answer outside 200..299 fails here, so a refused switch is not taken for a success.
  auto sending = async::withTimeout(client->send(std::move(request)), 3s);
  http::Response response = co_await std::move(sending);
  (void)response;
}

async::Task<void> SingboxClashApi::_httpPut(std::string url, nlohmann::json body) {
  try {
    // `url` is copied, not moved, because the handler still needs it for the log.
    co_await _send("PUT", url, body);
  } catch (...) {
    // Logged on its way through, a stop included; the handler awaits nothing.
    appLogger.e("[ClashAPI] PUT " + url + " FAILED: " + describe(std::current_exception()));
    throw;
  }
}

async::Task<void> SingboxClashApi::_httpPatch(std::string url, nlohmann::json body) { co_await _send("PATCH", url, std::move(body)); }

async::Task<std::optional<nlohmann::json>> SingboxClashApi::fetchClashConfig() {
  using namespace std::chrono_literals;
  std::string url = _baseUrl(endpoint()) + "/configs";
  // Covers the request and the parsing alike: a timeout, a refused connection or malformed JSON
  // ends as none. Valid JSON that is no object gives none too, without a log line.
  auto answer = co_await async::attempt(readJson(_httpGet(url, 3s)));
  if (answer) co_return answer->is_object() ? std::optional<nlohmann::json>(*answer) : std::nullopt;
  appLogger.d("fetchClashConfig failed: " + describe(answer.failure()));
  co_return std::nullopt;
}

async::Task<bool> SingboxClashApi::answers(std::chrono::milliseconds limit) {
  // The head and the body each get half: the whole wait stays within the limit.
  auto version = co_await async::attempt(_httpGet(_baseUrl(endpoint()) + "/version", limit / 2));
  // Any readable answer counts, one with an error status included, because _httpGet does not look
  // at the status. A limit of 1000 ms passes 500 ms on, which _httpGet doubles again.
  co_return version.ok();
}

async::Task<void> SingboxClashApi::setClashMode(std::string mode) {
  nlohmann::json body = nlohmann::json::object();
  body["mode"] = mode;
  std::string url = _baseUrl(endpoint()) + "/configs";
  co_await _httpPatch(url, body);
}

async::Task<void> SingboxClashApi::switchNode(std::string tag) {
  ClashApiEndpoint current = endpoint();
  appLogger.d("[SingboxClashApi] switchNode: \"" + forLog(tag) + "\", clashApi=" + current.address);
  // The path names the selector group and the body the node it should use. The tag goes into JSON,
  // so it must not be percent-encoded. A refusal or timeout is thrown, and the last log line is
  // then not reached.
  std::string url = _baseUrl(current) + "/proxies/" + encodePathComponent(outbound_tag::selector);
  nlohmann::json body = nlohmann::json::object();
  body["name"] = tag;
  co_await _httpPut(url, body);
  appLogger.d("[SingboxClashApi] switchNode completed");
}

async::Task<std::optional<nlohmann::json>> SingboxClashApi::fetchGroupInfo(std::string tag) {
  using namespace std::chrono_literals;
  std::string url = _baseUrl(endpoint()) + "/group/" + encodePathComponent(tag);
  auto answer = co_await async::attempt(readJson(_httpGet(url, 3s)));
  if (answer) co_return answer->is_object() ? std::optional<nlohmann::json>(*answer) : std::nullopt;
  appLogger.d("fetchGroupInfo(" + forLog(tag) + ") failed: " + describe(answer.failure()));
  co_return std::nullopt;
}

async::Task<std::optional<std::string>> SingboxClashApi::fetchGroupNow(std::string tag) {
  std::optional<nlohmann::json> info = co_await fetchGroupInfo(tag);
  if (!info) co_return std::nullopt;
  // `now` points into `info`, so `info` must stay alive until the text is made. A missing, null or
  // blank value gives none.
  auto now = info->find("now");
  if (now == info->end() || now->is_null()) co_return std::nullopt;
  std::string text(trimText(jsonText(nlohmann::ordered_json(*now))));
  if (text.empty()) co_return std::nullopt;
  co_return text;
}

async::Task<std::optional<std::int64_t>> SingboxClashApi::measureNodeLatencyViaClashApi(std::string tag,
                                                                                        std::chrono::milliseconds limit,
                                                                                        std::string testUrl) {
  using namespace std::chrono_literals;
  // The core gets its limit in milliseconds, and the test URL is encoded so that its own
  // separators don't split the query: "a?b=1&c" goes out as "a%3Fb%3D1%26c".
  std::string url = _baseUrl(endpoint()) + "/proxies/" + encodePathComponent(tag) + "/delay?timeout=" +
                    std::to_string(limit.count()) + "&url=" +
                    encodeQueryComponent(testUrl);
  // The core answers within its own limit; wait a little longer for that answer.
  std::chrono::milliseconds wait = limit + 2s;
  auto answer = co_await async::attempt(readJson(_httpGet(url, wait)));
  if (answer) co_return integerMember(*answer, "delay");
  appLogger.d("measureNodeLatencyViaClashApi(" + forLog(tag) + ") failed: " + describe(answer.failure()));
  co_return std::nullopt;
}

async::Task<std::optional<std::int64_t>> SingboxClashApi::fetchNodeCachedLatency(std::string tag) {
  using namespace std::chrono_literals;
  std::string url = _baseUrl(endpoint()) + "/proxies/" + encodePathComponent(tag);
  auto read = co_await async::attempt(readJson(_httpGet(url, 3s)));
  if (!read) {
    appLogger.d("fetchNodeCachedLatency(" + forLog(tag) + ") failed: " + describe(read.failure()));
    co_return std::nullopt;
  }
  const nlohmann::json& answer = *read;
  if (!answer.is_object()) co_return std::nullopt;
  auto history = answer.find("history");
  if (history == answer.end() || !history->is_array() || history->empty()) co_return std::nullopt;
  // Takes the last entry of the history alone: with delays 80, 95, 0 the result is none, not 95,
  // since a delay of 0 or less is not taken as a measurement.
  auto delay = integerMember(history->back(), "delay");
  if (!delay || *delay <= 0) co_return std::nullopt;
  co_return delay;
}

async::Task<void> SingboxClashApi::closeTraffic() {
  // Wakes the waiting subscription through its event and does not wait for it to finish. Nothing
  // happens when no stream is current.
  endStream(_traffic->stream, _traffic->stream);
  co_return;
}

async::Task<void> SingboxClashApi::subscribeTraffic(std::function<void(std::int64_t, std::int64_t)> onFrame) {
  using namespace std::chrono_literals;
  // Read from this client before the first wait only: the stream may outlast the client.
  std::shared_ptr<TrafficSlot> slot = _traffic;
  ClashApiEndpoint current = endpoint();
  // The order matters: the old stream ends first, and the new one enters the slot before
  // connecting starts, so that readTraffic can tell afterwards whether it was replaced in the
  // meantime.
  endStream(slot->stream, slot->stream);
  auto stream = std::make_shared<TrafficStream>();
  slot->stream = stream;
  std::shared_ptr<http::Client> client = directHttpClient(3s);
  // The stream is ended however the wait ends: a stop of the scope, and the end of the frame
  // when the scope goes, included; no frame reaches onFrame after that.
  StreamEnd end(slot->stream, stream);
  http::Request request;
  request.path = "ws://" + current.address + "/traffic";
  if (!current.secret.empty()) request.headers.set("Authorization", "Bearer " + current.secret);
  // `&slot->stream` stays valid because this frame holds the slot until the read is over. `end` is
  // declared after `slot`, so it is destroyed first and its reference holds.
  auto reading = async::attempt(readTraffic(client, std::move(request), &slot->stream, stream, std::move(onFrame)));
  async::Outcome<void> read = co_await std::move(reading);
  // A failed connection is logged and not thrown; no retry is made, so a caller wanting more
  // counts must subscribe again.
  if (!read) appLogger.d("[ClashAPI] traffic ws error: " + describe(read.failure()));
}

}  // namespace client
