/*
 * Answers the control API from a SoupServer whose callbacks hold a weak_ptr to one Shared block,
 * so a callback that outlives the ClashApiServer finds nothing to lock. Requests are split into
 * path segments, logged, checked against the secret and then matched by segment count, name and
 * method. Delay tests pause their message and answer later from a timer or a connect callback.
 * Traffic sockets live in a list in Shared, each with its own timer, and leave it when they close.
 * A periodic sweep shuts down kept-alive connections whose client has gone.
 */
#include "tools/stand-in-core/clash_api_server.h"

#include <sys/socket.h>

#include <list>
#include <vector>
#include <stdexcept>

#include "tools/stand-in-core/config_values.h"

namespace standin {

using Json = nlohmann::ordered_json;

struct TrafficSocket;

// Owned through ClashApiServer::_shared; the callbacks take a strong reference only while they
// run. A strong one kept in a connection's "closed" handler would form a cycle, since sockets
// holds that connection.
struct ClashApiServer::Shared {
  std::shared_ptr<OutboundState> state;
  std::shared_ptr<TrafficCounter> counter;
  std::shared_ptr<const ControlFile> control;
  std::string secret;
  std::list<std::unique_ptr<TrafficSocket>> sockets;
  // Connections that have served a request, looked at now and then for a client that has gone.
  std::vector<glib::Ref<GSocket>> served;
  glib::SourceId sweep;
};

// Freed by removal from Shared::sockets. Members are destroyed in reverse order, so the timer goes
// before the connection it sends on.
struct TrafficSocket {
  glib::Ref<SoupWebsocketConnection> connection;
  glib::SourceId timer;
  std::size_t framesSent = 0;
  long long lastUp = 0;
  long long lastDown = 0;
};

namespace {

using Shared = ClashApiServer::Shared;

// The replace handler turns invalid UTF-8 into a replacement character, where dump would otherwise
// throw through libsoup's C code. SOUP_MEMORY_COPY is needed because text ends with this function.
void respond(SoupServerMessage* msg, guint status, const Json& body) {
  std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
}

void respondEmpty(SoupServerMessage* msg, guint status) { soup_server_message_set_status(msg, status, nullptr); }

void respondError(SoupServerMessage* msg, guint status, const std::string& message) {
  respond(msg, status, Json{{"message", message}});
}

// An empty secret lets each request through. Otherwise the header must match exactly, including
// the case of "Bearer" and the single space; a missing header gives null and is refused.
bool authorised(const Shared& shared, SoupServerMessage* msg) {
  if (shared.secret.empty()) return true;
  const char* header = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Authorization");
  return header && std::string(header) == "Bearer " + shared.secret;
}

// Splits the still-encoded path first, so an escaped "/" stays inside its segment.
std::vector<std::string> segments(SoupServerMessage* msg) {
  // With the leading "/" skipped, "/proxies/a%2Fb/delay" gives "proxies", "a/b" and "delay". "/"
  // gives an empty list and "/configs/" just "configs", because one trailing empty piece is
  // dropped.
  std::vector<std::string> result;
  std::string path = g_uri_get_path(soup_server_message_get_uri(msg));
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t cut = path.find('/', start);
    std::string piece = path.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    // A malformed escape makes g_uri_unescape_string return null; the piece is then kept as it was
    // sent.
    glib::Chars decoded(g_uri_unescape_string(piece.c_str(), nullptr));
    result.push_back(decoded ? decoded.get() : piece);
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  if (!result.empty() && result.back().empty()) result.pop_back();
  return result;
}

// Parsing without exceptions gives a discarded value for empty or invalid JSON, which callers
// detect because is_object() is false for it.
Json requestBody(SoupServerMessage* msg) {
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  glib::Ref<GBytes> bytes(soup_message_body_flatten(body));
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return Json::parse(std::string(data ? data : "", size), nullptr, false);
}

std::string queryValue(GHashTable* query, const char* key) {
  if (!query) return {};
  auto* value = static_cast<const char*>(g_hash_table_lookup(query, key));
  return value ? value : "";
}

// One running connection test. It is freed by finishDelay, which onDelayConnected calls once; the
// timeout merely cancels the connection and leaves the answer to that callback. The retained msg
// keeps the paused message alive until then.
struct DelayTest {
  std::weak_ptr<Shared> shared;
  glib::Ref<SoupServerMessage> msg;
  std::string tag;
  std::string leaf;
  gint64 started = 0;
  glib::Ref<GCancellable> cancellable;
  guint timeout = 0;
  bool timedOut = false;
};

void finishDelay(DelayTest* test, std::optional<int> delay) {
  // onDelayTimeout has already cleared the id if the timer fired, so a source that GLib is
  // removing itself is not removed twice.
  if (test->timeout) g_source_remove(test->timeout);
  if (auto shared = test->shared.lock()) {
    if (delay) {
      shared->state->addHistory(test->leaf, *delay);
      // The requested tag gets the measurement too when it led to a different leaf; a failed test
      // records nothing.
      if (test->leaf != test->tag) shared->state->addHistory(test->tag, *delay);
    }
  }
  if (delay) {
    respond(test->msg.get(), SOUP_STATUS_OK, Json{{"delay", *delay}});
  } else if (test->timedOut) {
    respondError(test->msg.get(), SOUP_STATUS_GATEWAY_TIMEOUT, "Timeout");
  } else {
    respondError(test->msg.get(), SOUP_STATUS_SERVICE_UNAVAILABLE, "An error occurred in the delay test");
  }
  soup_server_message_unpause(test->msg.get());
  delete test;
}

void onDelayConnected(GObject* source, GAsyncResult* result, gpointer data) {
  auto* test = static_cast<DelayTest*>(data);
  GError* raw = nullptr;
  glib::Ref<GSocketConnection> connection(g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, &raw));
  glib::Error error(raw);
  // Microseconds become milliseconds: 42,700 gives 42, and a connection made in 400 gives 0, which
  // is raised to 1 below so that a success never reports zero.
  int elapsed = static_cast<int>((g_get_monotonic_time() - test->started) / 1000);
  finishDelay(test, connection ? std::optional<int>(std::max(elapsed, 1)) : std::nullopt);
}

// Cancelling makes the pending connect finish with an error, and finishDelay then sees timedOut
// and answers 504. The test must not be freed here, as onDelayConnected still uses it.
gboolean onDelayTimeout(gpointer data) {
  auto* test = static_cast<DelayTest*>(data);
  test->timeout = 0;
  test->timedOut = true;
  g_cancellable_cancel(test->cancellable.get());
  return G_SOURCE_REMOVE;
}

struct FixedDelay {
  std::weak_ptr<Shared> shared;
  glib::Ref<SoupServerMessage> msg;
  std::string tag;
  int delay = 0;
};

// The unique_ptr takes over the FixedDelay and frees it on return; G_SOURCE_REMOVE keeps the timer
// from firing again on freed memory. The answer is set even if the server object is gone and no
// history can be kept.
gboolean onFixedDelay(gpointer data) {
  std::unique_ptr<FixedDelay> test(static_cast<FixedDelay*>(data));
  if (auto shared = test->shared.lock()) shared->state->addHistory(test->tag, test->delay);
  respond(test->msg.get(), SOUP_STATUS_OK, Json{{"delay", test->delay}});
  soup_server_message_unpause(test->msg.get());
  return G_SOURCE_REMOVE;
}

// Prefers a fixed delay from the control file, first for the tag itself and then for its leaf;
// without one it opens a real connection. With timeout 200, a fixed 120 answers after about 120
// ms, a fixed 300 gets 504 at once and a negative value gets 503 at once.
void handleDelay(const std::shared_ptr<Shared>& shared, SoupServerMessage* msg, const std::string& tag, GHashTable* query) {
  const OutboundState& state = *shared->state;
  if (!state.find(tag)) return respondError(msg, SOUP_STATUS_NOT_FOUND, "Resource not found");
  // A missing or non-numeric timeout becomes 0 through atoi and is refused. The url must be
  // present too, though the test never fetches it.
  auto timeout = std::atoi(queryValue(query, "timeout").c_str());
  if (timeout <= 0 || queryValue(query, "url").empty()) return respondError(msg, SOUP_STATUS_BAD_REQUEST, "Body invalid");
  const OutboundInfo* leaf = state.leaf(tag);
  const auto& delays = shared->control->delays;
  auto fixed = delays.find(tag);
  if (fixed == delays.end() && leaf) fixed = delays.find(leaf->tag);
  if (fixed != delays.end()) {
    if (fixed->second < 0) return respondError(msg, SOUP_STATUS_SERVICE_UNAVAILABLE, "An error occurred in the delay test");
    if (fixed->second > timeout) return respondError(msg, SOUP_STATUS_GATEWAY_TIMEOUT, "Timeout");
    // A test takes as long as the delay it measures, so that answers come back in that order.
    auto* test = new FixedDelay{shared, glib::retain(msg), tag, fixed->second};
    soup_server_message_pause(msg);
    g_timeout_add(static_cast<guint>(fixed->second), onFixedDelay, test);
    return;
  }
  if (!leaf || leaf->server.empty() || leaf->port <= 0)
    return respondError(msg, SOUP_STATUS_SERVICE_UNAVAILABLE, "An error occurred in the delay test");
  // A node's delay is the time to open a TCP connection to its server.
  auto* test = new DelayTest;
  test->shared = shared;
  test->msg = glib::retain(msg);
  test->tag = tag;
  test->leaf = leaf->tag;
  test->started = g_get_monotonic_time();
  test->cancellable.reset(g_cancellable_new());
  test->timeout = g_timeout_add(static_cast<guint>(timeout), onDelayTimeout, test);
  soup_server_message_pause(msg);
  // The local Ref is dropped at return; GIO holds its own reference to the client until the
  // callback has run.
  glib::Ref<GSocketClient> client(g_socket_client_new());
  g_socket_client_connect_to_host_async(client.get(), leaf->server.c_str(), static_cast<guint16>(leaf->port),
                                        test->cancellable.get(), onDelayConnected, test);
}

Json configsJson(const OutboundState& state) {
  Json configs = Json::object();
  configs["port"] = 0;
  configs["socks-port"] = 0;
  configs["redir-port"] = 0;
  configs["tproxy-port"] = 0;
  configs["mixed-port"] = state.mixedPort();
  configs["allow-lan"] = state.allowLan();
  configs["bind-address"] = "*";
  configs["mode"] = state.mode();
  configs["mode-list"] = state.modeList();
  configs["log-level"] = "warn";
  configs["ipv6"] = false;
  return configs;
}

void logCall(SoupServerMessage* msg, const std::vector<std::string>& parts, const Json& body) {
  Json fields = Json::object();
  fields["method"] = soup_server_message_get_method(msg);
  fields["segments"] = parts;
  const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
  if (query) fields["query"] = query;
  if (!body.is_discarded() && !body.is_null()) fields["body"] = body;
  EventLog::write("api", std::move(fields));
}

// A request that no branch takes falls through to the final 404, and so does a known path with the
// wrong method.
void onRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query, gpointer data) {
  auto shared = static_cast<std::weak_ptr<Shared>*>(data)->lock();
  if (!shared) return respondEmpty(msg, SOUP_STATUS_SERVICE_UNAVAILABLE);
  std::string method = soup_server_message_get_method(msg);
  std::vector<std::string> parts = segments(msg);
  Json body = method == "PUT" || method == "PATCH" ? requestBody(msg) : Json();
  // Logged before the secret is checked, so refused calls appear in the event log as well.
  logCall(msg, parts, body);
  if (!authorised(*shared, msg)) return respondError(msg, SOUP_STATUS_UNAUTHORIZED, "Unauthorized");
  OutboundState& state = *shared->state;

  if (parts.empty() && method == "GET") return respond(msg, SOUP_STATUS_OK, Json{{"hello", "clash"}});
  if (parts.size() == 1 && parts[0] == "version" && method == "GET")
    return respond(msg, SOUP_STATUS_OK, Json{{"version", "sing-box stand-in"}, {"premium", true}, {"meta", true}});
  if (parts.size() == 1 && parts[0] == "configs") {
    if (method == "GET") return respond(msg, SOUP_STATUS_OK, configsJson(state));
    if (method == "PATCH") {
      if (!body.is_object()) return respondError(msg, SOUP_STATUS_BAD_REQUEST, "Body invalid");
      auto mode = body.find("mode");
      // setMode runs inside the condition, and a false result gives 400. A body without "mode"
      // changes nothing and still gets 204.
      if (mode != body.end() && (!mode->is_string() || !state.setMode(mode->get<std::string>())))
        return respondError(msg, SOUP_STATUS_BAD_REQUEST, "Body invalid");
      return respondEmpty(msg, SOUP_STATUS_NO_CONTENT);
    }
  }
  if (!parts.empty() && parts[0] == "proxies") {
    if (parts.size() == 1 && method == "GET") return respond(msg, SOUP_STATUS_OK, state.allProxiesJson());
    if (parts.size() == 2 && method == "GET") {
      const OutboundInfo* info = state.find(parts[1]);
      if (!info) return respondError(msg, SOUP_STATUS_NOT_FOUND, "Resource not found");
      return respond(msg, SOUP_STATUS_OK, state.proxyJson(*info));
    }
    if (parts.size() == 2 && method == "PUT") {
      if (!body.is_object() || !body.contains("name") || !body["name"].is_string())
        return respondError(msg, SOUP_STATUS_BAD_REQUEST, "Body invalid");
      if (auto error = state.select(parts[1], body["name"].get<std::string>())) {
        return respondError(msg, *error == "Resource not found" ? SOUP_STATUS_NOT_FOUND : SOUP_STATUS_BAD_REQUEST, *error);
      }
      return respondEmpty(msg, SOUP_STATUS_NO_CONTENT);
    }
    if (parts.size() == 3 && parts[2] == "delay" && method == "GET") return handleDelay(shared, msg, parts[1], query);
  }
  if (parts.size() == 2 && parts[0] == "group" && method == "GET") {
    if (!state.isGroup(parts[1])) return respondError(msg, SOUP_STATUS_NOT_FOUND, "Resource not found");
    return respond(msg, SOUP_STATUS_OK, state.proxyJson(*state.find(parts[1])));
  }
  respondError(msg, SOUP_STATUS_NOT_FOUND, "Resource not found");
}

void deleteWeak(gpointer data) { delete static_cast<std::weak_ptr<Shared>*>(data); }
void closureDeleteWeak(gpointer data, GClosure*) { deleteWeak(data); }

// socket is a raw pointer, so the timer that owns this context must end no later than the
// TrafficSocket; it is a member of it for that reason.
struct FrameContext {
  std::weak_ptr<Shared> shared;
  TrafficSocket* socket;
};

gboolean onTrafficTick(gpointer data) {
  auto* context = static_cast<FrameContext*>(data);
  auto shared = context->shared.lock();
  if (!shared) return G_SOURCE_REMOVE;
  TrafficSocket& socket = *context->socket;
  long long up = 0, down = 0;
  const auto& frames = shared->control->trafficFrames;
  long long totalUp = shared->counter->up, totalDown = shared->counter->down;
  // The control file's frames are sent first, one per tick; afterwards each frame carries the
  // counter's growth. With totals of 1000 and then 1500 the frame says 500.
  if (socket.framesSent < frames.size()) {
    std::tie(up, down) = frames[socket.framesSent];
  } else {
    up = totalUp - socket.lastUp;
    down = totalDown - socket.lastDown;
  }
  // Updated during scripted frames too, so the first live frame covers one interval and not the
  // whole time since connecting.
  socket.lastUp = totalUp;
  socket.lastDown = totalDown;
  ++socket.framesSent;
  std::string text = Json{{"up", up}, {"down", down}}.dump();
  if (soup_websocket_connection_get_state(socket.connection.get()) == SOUP_WEBSOCKET_STATE_OPEN)
    soup_websocket_connection_send_text(socket.connection.get(), text.c_str());
  return G_SOURCE_CONTINUE;
}

// Erasing the entry destroys the TrafficSocket, with its timer and its reference to the
// connection.
void onSocketClosed(SoupWebsocketConnection* connection, gpointer data) {
  auto shared = static_cast<std::weak_ptr<Shared>*>(data)->lock();
  if (!shared) return;
  shared->sockets.remove_if([&](const std::unique_ptr<TrafficSocket>& s) { return s->connection.get() == connection; });
}

void onWebsocket(SoupServer*, SoupServerMessage* msg, const char*, SoupWebsocketConnection* connection, gpointer data) {
  auto shared = static_cast<std::weak_ptr<Shared>*>(data)->lock();
  if (!shared) return;
  EventLog::write("api", Json{{"method", "GET"}, {"segments", Json::array({"traffic"})}, {"websocket", true}});
  // The handshake is complete when this handler runs, so a refusal can no longer be an HTTP 401
  // and is a close with the policy violation code.
  if (!authorised(*shared, msg)) {
    soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, "Unauthorized");
    return;
  }
  auto socket = std::make_unique<TrafficSocket>();
  socket->connection = glib::retain(connection);
  // Starting from the current totals keeps bytes moved before the connection out of its live
  // frames.
  socket->lastUp = shared->counter->up;
  socket->lastDown = shared->counter->down;
  auto* context = new FrameContext{shared, socket.get()};
  socket->timer = glib::SourceId(g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(shared->control->trafficIntervalMs), onTrafficTick, context,
                                                    [](gpointer p) { delete static_cast<FrameContext*>(p); }));
  g_signal_connect_data(connection, "closed", G_CALLBACK(onSocketClosed), new std::weak_ptr<Shared>(shared),
                        closureDeleteWeak, GConnectFlags(0));
  // Moving the unique_ptr leaves the TrafficSocket at the same address, so the pointer in context
  // stays valid.
  shared->sockets.push_back(std::move(socket));
}

// The server waits on a kept-alive connection for a next request and does not notice that the
// client closed it: such connections stayed half-closed (CLOSE-WAIT) for the core's whole life,
// thousands after one start with a long node list. Shutting them down hands the server the end
// it then cleans up after.
constexpr guint kSweepMs = 1000;

// recv gives 0 when the client has closed its end, -1 when the connection is idle and 1 when data
// waits. MSG_PEEK leaves that byte for the server to read, and MSG_DONTWAIT keeps the main loop
// from blocking.
bool peerClosed(GSocket* socket) {
  if (g_socket_is_closed(socket)) return false;
  char byte;
  const ssize_t got = ::recv(g_socket_get_fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got == 0;
}

gboolean sweepServed(gpointer data) {
  auto shared = static_cast<std::weak_ptr<Shared>*>(data)->lock();
  if (!shared) return G_SOURCE_REMOVE;
  // Survivors move to a new list; sockets closed or just shut down are left behind, and their
  // references are dropped at the assignment.
  std::vector<glib::Ref<GSocket>> kept;
  for (auto& socket : shared->served) {
    if (g_socket_is_closed(socket.get())) continue;
    if (peerClosed(socket.get())) {
      g_socket_shutdown(socket.get(), TRUE, TRUE, nullptr);
      continue;
    }
    kept.push_back(std::move(socket));
  }
  shared->served = std::move(kept);
  return G_SOURCE_CONTINUE;
}

void onRequestFinished(SoupServer*, SoupServerMessage* msg, gpointer data) {
  auto shared = static_cast<std::weak_ptr<Shared>*>(data)->lock();
  GSocket* socket = soup_server_message_get_socket(msg);
  if (!shared || !socket) return;
  for (const auto& known : shared->served) {
    if (known.get() == socket) return;
  }
  shared->served.push_back(glib::retain(socket));
}

}  // namespace

ClashApiServer::ClashApiServer(std::shared_ptr<OutboundState> state, std::shared_ptr<TrafficCounter> counter,
                               std::shared_ptr<const ControlFile> control, std::string secret)
    : _shared(std::make_shared<Shared>()) {
  _shared->state = std::move(state);
  _shared->counter = std::move(counter);
  _shared->control = std::move(control);
  _shared->secret = std::move(secret);
}

ClashApiServer::~ClashApiServer() {
  for (auto& socket : _shared->sockets) {
    socket->timer.reset();
    // Disconnected before closing, because onSocketClosed erases from the very list this loop
    // walks.
    g_signal_handlers_disconnect_matched(socket->connection.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(onSocketClosed), nullptr);
    if (soup_websocket_connection_get_state(socket->connection.get()) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(socket->connection.get(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
  }
  _shared->sockets.clear();
  _shared->sweep.reset();
  _shared->served.clear();
  if (_server) soup_server_disconnect(_server.get());
}

void ClashApiServer::start(const std::string& address) {
  auto hostPort = parseHostPort(address);
  if (!hostPort) throw std::runtime_error("listen tcp " + address + ": invalid address");
  // Raw paths: an escaped "/" inside a tag must survive until the path is split.
  _server.reset(soup_server_new("server-header", "stand-in", "raw-paths", TRUE, nullptr));
  // A null path registers onRequest as the default for all paths; each handler gets its own
  // weak_ptr on the heap, which its destroy function deletes.
  soup_server_add_handler(_server.get(), nullptr, onRequest, new std::weak_ptr<Shared>(_shared), deleteWeak);
  soup_server_add_websocket_handler(_server.get(), "/traffic", nullptr, nullptr, onWebsocket,
                                    new std::weak_ptr<Shared>(_shared), deleteWeak);
  g_signal_connect_data(_server.get(), "request-finished", G_CALLBACK(onRequestFinished),
                        new std::weak_ptr<Shared>(_shared), closureDeleteWeak, GConnectFlags(0));
  _shared->sweep = glib::SourceId(g_timeout_add_full(G_PRIORITY_DEFAULT, kSweepMs, sweepServed,
                                                     new std::weak_ptr<Shared>(_shared), deleteWeak));
  // An empty host listens on all IPv4 addresses. Host names are refused below, since
  // g_inet_address_new_from_string takes only address literals.
  std::string host = hostPort->host.empty() ? "0.0.0.0" : hostPort->host;
  glib::Ref<GInetAddress> inet(g_inet_address_new_from_string(host.c_str()));
  if (!inet) throw std::runtime_error("listen tcp " + address + ": invalid address");
  glib::Ref<GSocketAddress> socketAddress(g_inet_socket_address_new(inet.get(), static_cast<guint16>(hostPort->port)));
  GError* raw = nullptr;
  if (!soup_server_listen(_server.get(), socketAddress.get(), SoupServerListenOptions(0), &raw)) {
    glib::Error error(raw);
    _server.reset();
    std::string reason = error && error->code == G_IO_ERROR_ADDRESS_IN_USE ? "bind: address already in use"
                                                                            : (error ? error->message : "failed");
    throw std::runtime_error("listen tcp " + address + ": " + reason);
  }
}

}  // namespace standin
