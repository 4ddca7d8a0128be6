#pragma once
// A SoupServer on 127.0.0.1 with an ephemeral port, for tests of code that talks HTTP. Routes
// are exact paths; every request is recorded. A handler may pause a message and answer later
// (slow servers), using the helpers below.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <libsoup/soup.h>

namespace test_http {

struct SeenRequest {
  std::string method;
  std::string path;
  std::string query;  // raw, without "?"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// PEM files of a test CA and a server certificate for 127.0.0.1 it signed, made once per test
// process with the openssl command.
struct TestCertificates {
  std::string caFile;
  std::string certFile;
  std::string keyFile;
};
const TestCertificates& testCertificates();

class FakeHttpServer {
 public:
  using Handler = std::function<void(SoupServerMessage* message, const SeenRequest& request)>;

  // tls: serve https with the test certificate.
  explicit FakeHttpServer(bool tls = false);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // "http://127.0.0.1:<port>" (or https).
  std::string url() const;
  unsigned port() const { return _port; }
  void route(const std::string& path, Handler handler);
  // Shorthand: a fixed answer.
  void reply(const std::string& path, int status, const std::string& contentType, const std::string& body);
  // Holds every answer to `path` back; the messages wait in held() until released (the rest
  // are answered 503 when the server goes).
  void holdAnswers(const std::string& path);
  const std::vector<SoupServerMessage*>& held() const { return _held; }
  void releaseHeld(size_t index, int status, const std::string& contentType, const std::string& body);
  // A WebSocket endpoint that sends every text message back.
  void echoWebSocket(const std::string& path);

  const std::vector<SeenRequest>& requests() const { return _requests; }
  int hits(const std::string& path) const;
  // Returns once a request sent now from this thread has its answer: a request the code under
  // test sent before it has reached the server by then, and an answer the server gave before it
  // has reached the code. The round trip itself is not among requests().
  void roundTrip();
  SoupServer* server() const { return _server; }

  static void respond(SoupServerMessage* message, int status, const std::string& contentType,
                      const std::string& body);
  // Holds the answer back until release() (or the server's end).
  static void hold(SoupServerMessage* message);
  static void release(SoupServerMessage* message, int status, const std::string& contentType,
                      const std::string& body);

 private:
  static void dispatch(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);

  SoupServer* _server = nullptr;
  unsigned _port = 0;
  bool _tls = false;
  std::map<std::string, Handler> _routes;
  std::vector<SeenRequest> _requests;
  std::vector<GObject*> _sockets;
  std::vector<SoupServerMessage*> _held;
  std::vector<bool> _released;
};

// A TCP listener on 127.0.0.1 that accepts connections and then neither reads nor writes
// (after reading `readFirst` bytes): a peer that stalls a handshake or an upload.
class SilentListener {
 public:
  explicit SilentListener(size_t readFirst = 0);
  ~SilentListener();
  unsigned port() const { return _port; }
  int accepted() const { return _accepted; }
  size_t bytesRead() const { return *_readCount; }

 private:
  static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);
  GSocketService* _service = nullptr;
  unsigned _port = 0;
  int _accepted = 0;
  size_t _readFirst;
  GCancellable* _cancellable;
  std::shared_ptr<size_t> _readCount;
  std::vector<GSocketConnection*> _connections;
};

// A loopback port on which nothing listens, and nothing will while the process lives: a connection
// to it is refused.
unsigned closedPort();

// An answer written over time, a tick every `tickMs`: on tick `headTicks` + 1 the status 200
// and a chunked body of `contentType` starting with `head`, then `piece` once a tick `pieces`
// times, then `tail` and the end. It stops when the client goes away (a peer that is slow to
// answer, drips its body or never ends it).
struct Trickle {
  unsigned tickMs = 1;
  int headTicks = 0;
  std::string contentType = "application/octet-stream";
  std::string head;
  std::string piece;
  int pieces = 0;
  std::string tail;
};
FakeHttpServer::Handler trickled(Trickle how);

}  // namespace test_http
