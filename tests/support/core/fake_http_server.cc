/*
 * Gives tests HTTP, HTTPS and WebSocket peers on loopback, along with peers that misbehave:
 * answers held back or sent in pieces, a listener that accepts and stays silent, and a port that
 * refuses connections. A request enters through dispatch, which records it and then calls the
 * handler registered for its path; the handler answers at once or pauses the message for a later
 * release. Servers run on GLib's main loop, commonly the same one as the client under test, so
 * nothing here may block while waiting for a peer. The TLS files are made once per process by the
 * openssl program.
 */
#include "support/core/fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <stdexcept>

#include <glib/gstdio.h>

#include "platform/async/run.h"
#include "platform/http/client.h"
#include "support/env/test_env.h"

namespace test_http {
namespace {

// Runs one command to its end and throws unless it starts and exits with status 0. The argv
// pointers refer to the strings in args, which outlive the call; the closing null marks the end of
// the list for GLib.
void runOpenssl(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int status = 0;
  GError* error = nullptr;
  gchar* err = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                    nullptr, nullptr, &err, &status, &error) ||
      !g_spawn_check_wait_status(status, nullptr)) {
    // error is set when the program could not be started. If it ran and failed, error is still
    // null and its stderr text explains the failure instead.
    std::string message = error ? error->message : (err ? err : "openssl failed");
    if (error) g_error_free(error);
    g_free(err);
    throw std::runtime_error("making test certificates: " + message);
  }
  g_free(err);
}

// Makes header names usable as map keys whatever case the client sent: "Content-Type" is stored as
// "content-type". The ASCII function keeps the result independent of the locale.
std::string lower(std::string text) {
  for (auto& c : text) c = g_ascii_tolower(c);
  return text;
}

}  // namespace

// The static is filled on the first call and reused afterwards, so all TLS servers in the process
// share one CA and a client needs to trust just caFile. If a step throws, the static stays unset
// and the next call starts again.
const TestCertificates& testCertificates() {
  static const TestCertificates files = [] {
    const std::string dir = test_env::freshDir("tls");
    TestCertificates f{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
    const std::string caKey = dir + "/ca.key", csr = dir + "/server.csr", ext = dir + "/ext.cnf";
    g_file_set_contents(ext.c_str(), "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n", -1, nullptr);
    runOpenssl({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", f.caFile,
                "-days", "2", "-subj", "/CN=Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    // The order matters: this makes the server's key and signing request, and the next command
    // signs that request with the CA key made above.
    runOpenssl({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", f.keyFile, "-out", csr, "-subj",
                "/CN=127.0.0.1"});
    runOpenssl({"openssl", "x509", "-req", "-in", csr, "-CA", f.caFile, "-CAkey", caKey, "-CAcreateserial",
                "-out", f.certFile, "-days", "2", "-extfile", ext});
    return f;
  }();
  return files;
}

FakeHttpServer::FakeHttpServer(bool tls) : _tls(tls) {
  if (tls) {
    const auto& files = testCertificates();
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_files(files.certFile.c_str(), files.keyFile.c_str(), &error);
    if (!cert) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("test certificate: " + message);
    }
    _server = soup_server_new("tls-certificate", cert, nullptr);
    // The server holds its own reference to the certificate, so this one can go.
    g_object_unref(cert);
  } else {
    _server = soup_server_new(nullptr, nullptr);
  }
  // A null path makes dispatch the default handler, reached for paths that have no handler of
  // their own in libsoup.
  soup_server_add_handler(_server, nullptr, &FakeHttpServer::dispatch, this, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system choose a free port, so servers in parallel tests don't collide. The
  // chosen number is read back from the server's URIs once it listens.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  g_object_unref(loopback);
  GError* error = nullptr;
  const auto options = tls ? SOUP_SERVER_LISTEN_HTTPS : static_cast<SoupServerListenOptions>(0);
  if (!soup_server_listen(_server, address, options, &error)) {
    std::string message = error->message;
    g_error_free(error);
    g_object_unref(address);
    throw std::runtime_error("fake server: " + message);
  }
  g_object_unref(address);
  GSList* uris = soup_server_get_uris(_server);
  _port = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

FakeHttpServer::~FakeHttpServer() {
  // Messages still paused are answered with 503 while the server exists, so none is left waiting
  // on a test that ended early.
  for (size_t i = 0; i < _held.size(); ++i) {
    if (!_released[i]) release(_held[i], 503, "text/plain", "");
  }
  soup_server_disconnect(_server);
  g_object_unref(_server);
  // Drops the references echoWebSocket took, one for each connection it accepted.
  for (auto* socket : _sockets) g_object_unref(socket);
}

std::string FakeHttpServer::url() const {
  return std::string(_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port);
}

// A second handler for the same path replaces the first, so a test can change an answer between
// requests.
void FakeHttpServer::route(const std::string& path, Handler handler) { _routes[path] = std::move(handler); }

void FakeHttpServer::reply(const std::string& path, int status, const std::string& contentType,
                           const std::string& body) {
  // The lambda keeps copies of the status, type and body, since it runs long after the caller's
  // strings may be gone.
  route(path, [=](SoupServerMessage* message, const SeenRequest&) { respond(message, status, contentType, body); });
}

// _held and _released grow together, and an index is the order of arrival over all held paths, not
// within one path. With two requests waiting, the later one is index 1.
void FakeHttpServer::holdAnswers(const std::string& path) {
  route(path, [this](SoupServerMessage* message, const SeenRequest&) {
    hold(message);
    _held.push_back(message);
    _released.push_back(false);
  });
}

void FakeHttpServer::releaseHeld(size_t index, int status, const std::string& contentType, const std::string& body) {
  // An index that has not arrived yet, or was answered before, is ignored; unpausing the same
  // message twice is thereby avoided.
  if (index >= _held.size() || _released[index]) return;
  // Marked before the answer goes out, so the destructor will not answer this message again.
  _released[index] = true;
  release(_held[index], status, contentType, body);
}

void FakeHttpServer::echoWebSocket(const std::string& path) {
  soup_server_add_websocket_handler(
      _server, path.c_str(), nullptr, nullptr,
      +[](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection, gpointer self) {
        auto* server = static_cast<FakeHttpServer*>(self);
        // The extra reference keeps the connection open after this callback returns; without it
        // the socket could be destroyed before any message is echoed.
        server->_sockets.push_back(G_OBJECT(g_object_ref(connection)));
        g_signal_connect(connection, "message",
                         G_CALLBACK(+[](SoupWebsocketConnection* c, gint type, GBytes* bytes, gpointer) {
                           // Binary messages get no reply.
                           if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
                           gsize size = 0;
                           const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                           // send_text reads up to a terminating NUL, while GBytes carries a
                           // length, so the bytes go through a string. Text containing a NUL comes
                           // back cut at that point.
                           std::string text(data, size);
                           soup_websocket_connection_send_text(c, text.c_str());
                         }),
                         nullptr);
      },
      this, nullptr);
}

// Compares the path without its query, so "/a?x=1" counts as a hit on "/a". Requests that ended in
// 404 count too.
int FakeHttpServer::hits(const std::string& path) const {
  int count = 0;
  for (const auto& r : _requests) count += r.path == path;
  return count;
}

namespace {
// Reserved: dispatch answers this path before it looks at the routes, so a handler registered for
// it would never run.
constexpr const char* kRoundTripPath = "/_round_trip";
}

// Sends a real request through this server and runs the loop until the answer is back, which gives
// other work pending on that loop a chance to proceed. The answer itself is dropped, and the
// request leaves no trace in hits().
void FakeHttpServer::roundTrip() {
  http::Client client(http::ClientOptions{});
  http::Request request;
  request.path = url() + kRoundTripPath;
  request.responseType = http::ResponseType::text;
  async::blockOn(client.send(request));
}

// Static because libsoup calls it as a plain C function; self is the server passed at
// registration.
void FakeHttpServer::dispatch(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
  auto* server = static_cast<FakeHttpServer*>(self);
  if (std::string(path) == kRoundTripPath) {
    respond(message, 200, "text/plain", "");
    return;
  }
  SeenRequest seen;
  seen.method = soup_server_message_get_method(message);
  seen.path = path;
  GUri* uri = soup_server_message_get_uri(message);
  if (const char* query = g_uri_get_query(uri)) seen.query = query;
  // A header sent more than once keeps its last value, as each assignment overwrites the one
  // before.
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
  const char* name;
  const char* value;
  while (soup_message_headers_iter_next(&iter, &name, &value)) seen.headers[lower(name)] = value;
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // GBytes may give a null pointer for an empty body, which assign must not receive.
  seen.body.assign(data ? data : "", size);
  g_bytes_unref(bytes);
  // Recorded before the handler runs, so a handler that asks for hits() finds its own request
  // included, and one that holds its answer is still counted.
  server->_requests.push_back(seen);
  auto it = server->_routes.find(seen.path);
  if (it == server->_routes.end()) {
    respond(message, 404, "text/plain", "not found");
    return;
  }
  it->second(message, seen);
}

// Static, so route handlers can use it without a server at hand. An empty contentType sends no
// such header, and the body is copied because libsoup writes it after this call has returned.
void FakeHttpServer::respond(SoupServerMessage* message, int status, const std::string& contentType,
                             const std::string& body) {
  soup_server_message_set_status(message, status, nullptr);
  soup_server_message_set_response(message, contentType.empty() ? nullptr : contentType.c_str(), SOUP_MEMORY_COPY,
                                   body.data(), body.size());
}

// Without a pause libsoup would send the message as soon as the handler returns, even with no
// answer set. Whoever holds a message has to release it.
void FakeHttpServer::hold(SoupServerMessage* message) { soup_server_message_pause(message); }

void FakeHttpServer::release(SoupServerMessage* message, int status, const std::string& contentType,
                             const std::string& body) {
  // The answer must be complete before the message is unpaused, since writing may start from then
  // on.
  respond(message, status, contentType, body);
  soup_server_message_unpause(message);
}

// Accepts connections and never sends a byte. With readFirst at 0 it doesn't read either;
// otherwise it tries to read that many bytes from each connection and adds what it got to
// _readCount.
SilentListener::SilentListener(size_t readFirst)
    : _readFirst(readFirst), _cancellable(g_cancellable_new()), _readCount(std::make_shared<size_t>(0)) {
  _service = g_socket_service_new();
  GError* error = nullptr;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* bound = nullptr;
  g_socket_listener_add_address(G_SOCKET_LISTENER(_service), address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                nullptr, &bound, &error);
  g_object_unref(loopback);
  g_object_unref(address);
  // bound receives the actual address, including the port the system chose, and stays null if
  // listening failed.
  if (!bound) {
    std::string message = error ? error->message : "listen failed";
    if (error) g_error_free(error);
    throw std::runtime_error("silent listener: " + message);
  }
  _port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_signal_connect(_service, "incoming", G_CALLBACK(&SilentListener::onIncoming), this);
  g_socket_service_start(_service);
}

SilentListener::~SilentListener() {
  // Cancelling ends reads still in progress. Their callbacks may run after this object is gone, so
  // they touch just the shared counter and their own buffer.
  g_cancellable_cancel(_cancellable);
  g_object_unref(_cancellable);
  g_socket_service_stop(_service);
  g_socket_listener_close(G_SOCKET_LISTENER(_service));
  for (auto* c : _connections) {
    g_io_stream_close(G_IO_STREAM(c), nullptr, nullptr);
    g_object_unref(c);
  }
  g_object_unref(_service);
}

gboolean SilentListener::onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
  auto* listener = static_cast<SilentListener*>(self);
  ++listener->_accepted;
  // GLib lets go of the connection when the handler returns; this reference keeps it open, so the
  // peer waits instead of seeing a close.
  listener->_connections.push_back(G_SOCKET_CONNECTION(g_object_ref(connection)));
  if (listener->_readFirst > 0) {
    // Read just enough to know the peer got past connecting, then stall it. The read is
    // asynchronous: the peer usually runs on this very main loop.
    struct PendingRead {
      std::shared_ptr<size_t> counter;
      std::vector<char> buffer;
    };
    // Buffer and counter sit on the heap because the read outlives this function; the callback
    // deletes them.
    auto* pending = new PendingRead{listener->_readCount, std::vector<char>(listener->_readFirst)};
    g_input_stream_read_all_async(
        g_io_stream_get_input_stream(G_IO_STREAM(connection)), pending->buffer.data(), pending->buffer.size(),
        G_PRIORITY_DEFAULT, listener->_cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* read = static_cast<PendingRead*>(data);
          // Holds the bytes read even when the read ends early: if 5 were wanted and the peer
          // closes after 3, the counter grows by 3.
          gsize got = 0;
          g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &got, nullptr);
          *read->counter += got;
          delete read;
        },
        pending);
  }
  return TRUE;
}

unsigned closedPort() {
  // Bound for the life of the process and never listening: a connection to it is refused, and no
  // server of this test or of one running beside it can take the port in the meantime, as it
  // could take one that was bound and let go.
  static const unsigned port = [] {
    // The descriptor is deliberately never closed, as closing it would give the port back to the
    // system.
    const int fd = test_env::bindLoopback(0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no loopback port to hold closed");
    }
    // The port is stored in network byte order; ntohs turns the bytes 0x1F 0x90 into 8080 on any
    // machine.
    return unsigned(ntohs(address.sin_port));
  }();
  return port;
}

namespace {

// State of one slow answer, owned by its timer and deleted on the last tick. It holds a reference
// to the message, so the pointer stays valid even if the client leaves first.
struct TrickleState {
  SoupServerMessage* message;
  Trickle how;
  bool headSent = false;
  bool finished = false;
};

// Sends at most one part per tick. With headTicks 2 and pieces 3, two ticks pass silently, the
// third sends the head, the next three a piece each, and the seventh the tail; at 50 ms a tick
// that takes about 350 ms.
gboolean trickleTick(gpointer data) {
  auto* answer = static_cast<TrickleState*>(data);
  // Set by the "finished" signal when the exchange is over, for instance because the client hung
  // up. The body is then left alone and the tick just cleans up.
  bool done = answer->finished;
  if (!done) {
    SoupMessageBody* body = soup_server_message_get_response_body(answer->message);
    Trickle& how = answer->how;
    if (!answer->headSent) {
      if (how.headTicks-- > 0) return G_SOURCE_CONTINUE;
      // Status and headers have to be in place before the first unpause, which lets libsoup write
      // them. Chunked encoding allows a body whose length is not announced.
      soup_server_message_set_status(answer->message, 200, nullptr);
      SoupMessageHeaders* headers = soup_server_message_get_response_headers(answer->message);
      soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
      soup_message_headers_set_content_type(headers, how.contentType.c_str(), nullptr);
      soup_message_body_append(body, SOUP_MEMORY_COPY, how.head.data(), how.head.size());
      answer->headSent = true;
    } else if (how.pieces-- > 0) {
      soup_message_body_append(body, SOUP_MEMORY_COPY, how.piece.data(), how.piece.size());
    } else {
      soup_message_body_append(body, SOUP_MEMORY_COPY, how.tail.data(), how.tail.size());
      // Marks the end of the chunked body; without it the client would go on waiting for more.
      soup_message_body_complete(body);
      done = true;
    }
    // libsoup stops writing when it runs out of chunks, so every newly added part needs another
    // unpause.
    soup_server_message_unpause(answer->message);
  }
  if (!done) return G_SOURCE_CONTINUE;
  // The message can still emit "finished" after the tail was queued, and the handler would then
  // write to the deleted state. Disconnecting must therefore come before the delete.
  g_signal_handlers_disconnect_by_data(answer->message, answer);
  g_object_unref(answer->message);
  delete answer;
  return G_SOURCE_REMOVE;
}

}  // namespace

// Builds a route handler that answers by timer. Each request gets its own copy of how, because the
// ticks count its numbers down; a shared one would be used up by the first request.
FakeHttpServer::Handler trickled(Trickle how) {
  return [how](SoupServerMessage* message, const SeenRequest&) {
    soup_server_message_pause(message);
    auto* answer = new TrickleState{message, how};
    // Balanced by the unref on the last tick, and taken before the timer can fire.
    g_object_ref(message);
    g_signal_connect(message, "finished",
                     G_CALLBACK(+[](SoupServerMessage*, gpointer a) { static_cast<TrickleState*>(a)->finished = true; }),
                     answer);
    g_timeout_add(how.tickMs, trickleTick, answer);
  };
}

}  // namespace test_http
