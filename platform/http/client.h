#pragma once
// One HTTP client over a libsoup session of its own: default headers, interceptors, separate
// connect / send / receive time limits, a proxy choice of its own, and certificate checks
// through glib-networking (never switched off; tests add their own trust anchor instead).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libsoup/soup.h>

#include "platform/async/task.h"
#include "platform/http/error.h"
#include "platform/http/interceptor.h"
#include "platform/http/request.h"

namespace http {

// Which proxy a client's connections go through. The desktop proxy may point at our own core,
// so no client follows the desktop's setting: it is either explicitly direct or names a local
// HTTP proxy.
struct Proxy {
  static Proxy direct() { return {}; }
  static Proxy localHttp(uint16_t port) { return Proxy{port}; }
  bool isDirect() const { return port == 0; }
  uint16_t port = 0;  // an HTTP proxy on 127.0.0.1:port when not 0
};

struct ClientOptions {
  // None: no limit for that phase.
  std::optional<std::chrono::milliseconds> connectTimeout;
  std::optional<std::chrono::milliseconds> sendTimeout;
  std::optional<std::chrono::milliseconds> receiveTimeout;
  // Overall limits beside the per-phase ones: from the connection being ready until the
  // answer's headers, and from the headers until the body's end (not restarted by each chunk,
  // so a peer that drips bytes cannot hold an exchange for ever).
  std::optional<std::chrono::milliseconds> headTimeout;
  std::optional<std::chrono::milliseconds> bodyTimeout;
  // A longer answer body fails the exchange as soon as it is seen, as a receive time-out: it
  // could not be received within the client's bounds either.
  std::optional<std::size_t> maxBodyBytes;
  std::string baseUrl;
  Headers headers;  // added to every request that does not set them itself
  ResponseType responseType = ResponseType::json;
  Proxy proxy;
  // PEM file of trust anchors to use in place of the system's (a test CA); empty: the system's.
  std::string caFile;
};

class Client {
 public:
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Interceptors run in the order they were added.
  void addInterceptor(std::shared_ptr<Interceptor> interceptor);

  // The whole exchange: request steps, transfer, answer or failure steps. A status outside
  // 200 to 299 fails as ErrorKind::badResponse with the answer attached.
  async::Task<Response> send(Request request);
  // The same without any interceptor (for a step that must not see its own retry).
  async::Task<Response> sendDirect(Request request);

  const ClientOptions& options() const;
  SoupSession* session() const;
  // Aborts every exchange still running; the client stays usable.
  void abort();

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
};

}  // namespace http
