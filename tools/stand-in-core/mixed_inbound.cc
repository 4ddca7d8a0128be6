/*
 * Listens on one TCP port and serves each connection as SOCKS5, SOCKS4 or HTTP proxy, chosen by
 * its first byte, connecting directly to the target. GLib accepts the connection and calls
 * onConnection in a worker thread; that thread reads the request, opens the upstream with
 * connectTo, answers the client and copies bytes in relay until one side ends. The threads share a
 * Context with the inbound, holding the traffic counter and a stop flag. Waits for a socket are
 * cut into short polls that look at this flag, so stopping needs no handle on the threads.
 */
#include "tools/stand-in-core/mixed_inbound.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace standin {

// Held by shared_ptr from the inbound, the signal handler's data and each running connection, so
// it outlives the inbound if a thread is still busy. A context serves one start: its flag goes
// from false to true and is not cleared again.
struct MixedInbound::Context {
  std::shared_ptr<TrafficCounter> counter;
  std::atomic<bool> stopping{false};
};

namespace {

// Upper bound for one poll, and so about how long a waiting thread takes to notice the stop flag.
constexpr int kPollMs = 250;
constexpr int kConnectMs = 10000;
constexpr std::size_t kHeadLimit = 64 * 1024;

// Sole owner of a descriptor, closed at the end of the scope; -1 stands for none. Used for
// upstream sockets only, as the client's descriptor belongs to its GSocket.
class Fd {
 public:
  explicit Fd(int fd = -1) : _fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (_fd >= 0) close(_fd);
  }
  int get() const { return _fd; }

 private:
  int _fd;
};

using Stop = std::atomic<bool>;

// Waits until fd is ready for `events`; false when stopping or on error or hang-up only.
bool waitFor(int fd, short events, const Stop& stopping, int limitMs = -1) {
  int waited = 0;
  while (!stopping) {
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, kPollMs);
    if (n < 0 && errno != EINTR) return false;
    // A hang-up or an error counts as ready: the read or write that follows reports it.
    if (n > 0) return p.revents != 0;
    // Time is counted in poll rounds, so a limit of 10000 ends after 40 rounds of 250 ms. An
    // interrupted poll counts as a full round; a negative limit waits until ready or stopped.
    waited += kPollMs;
    if (limitMs >= 0 && waited >= limitMs) return false;
  }
  return false;
}

bool sendAll(int fd, const char* data, std::size_t size, const Stop& stopping) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE could
    // end the whole process.
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        if (!waitFor(fd, POLLOUT, stopping)) return false;
        continue;
      }
      return false;
    }
    // send may take only part of the data, so the loop goes on with the remainder.
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool sendAll(int fd, const std::string& data, const Stop& stopping) { return sendAll(fd, data.data(), data.size(), stopping); }

// Reads at least one byte; 0 at the end of the stream, -1 on error or stop.
ssize_t receiveSome(int fd, char* buffer, std::size_t size, const Stop& stopping) {
  while (true) {
    // Reads first and waits only if nothing is there. This needs a non-blocking descriptor, which
    // GSocket keeps underneath even in blocking mode; a blocking recv would not see the stop flag.
    ssize_t got = recv(fd, buffer, size, 0);
    if (got >= 0) return got;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (!waitFor(fd, POLLIN, stopping)) return -1;
  }
}

// A stream that ends early counts as failure. A size of 0 succeeds without reading, which covers a
// SOCKS5 request with an empty method list.
bool receiveExactly(int fd, char* buffer, std::size_t size, const Stop& stopping) {
  while (size > 0) {
    ssize_t got = receiveSome(fd, buffer, size, stopping);
    if (got <= 0) return false;
    buffer += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// A direct TCP connection, or -1.
int connectTo(const std::string& host, int port, const Stop& stopping) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return -1;
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
  // Tries the addresses in the order of the lookup, each with its own time limit. The descriptor
  // returned is non-blocking and belongs to the caller.
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) return fd;
    if (errno == EINPROGRESS && waitFor(fd, POLLOUT, stopping, kConnectMs)) {
      int error = 0;
      socklen_t length = sizeof error;
      // A socket also turns writable when the connection attempt has failed; SO_ERROR tells the
      // two apart.
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return fd;
    }
    close(fd);
  }
  return -1;
}

// Copies both ways until either side ends.
void relay(int client, int upstream, TrafficCounter& counter, const Stop& stopping) {
  // One thread serves both directions through one buffer, and what was read is sent on in full
  // before the next read. Bytes from the client count as up, those from the upstream as down, and
  // they are counted when read, before they are sent.
  char buffer[16384];
  while (!stopping) {
    pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    int n = poll(p, 2, kPollMs);
    if (n < 0 && errno != EINTR) return;
    // Nothing arrived within the round or the poll was interrupted: go back to look at the stop
    // flag.
    if (n <= 0) continue;
    for (int side = 0; side < 2; ++side) {
      // Hang-ups and errors are let through to recv, whose result of 0 or -1 then ends the relay.
      if (!(p[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int from = side == 0 ? client : upstream;
      int to = side == 0 ? upstream : client;
      ssize_t got = recv(from, buffer, sizeof buffer, 0);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) return;
      (side == 0 ? counter.up : counter.down) += got;
      if (!sendAll(to, buffer, static_cast<std::size_t>(got), stopping)) return;
    }
  }
}

// Takes "host", "host:port", "[v6]" and "[v6]:port". Without a port the default stands: "[v6]"
// with default 443 returns early with port 443. A given port must be from 1 to 65535; an empty one
// makes stoi throw and is refused.
bool splitHostPort(const std::string& authority, int defaultPort, std::string& host, int& port) {
  std::string rest = authority;
  port = defaultPort;
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string::npos) return false;
    host = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    rest = rest.substr(1);
  } else {
    auto colon = rest.rfind(':');
    if (colon == std::string::npos) {
      host = rest;
      return !host.empty();
    }
    host = rest.substr(0, colon);
    rest = rest.substr(colon + 1);
  }
  try {
    port = std::stoi(rest);
  } catch (...) {
    return false;
  }
  return !host.empty() && port > 0 && port < 65536;
}

// SOCKS5; the version byte has been read already.
void serveSocks(int client, TrafficCounter& counter, const Stop& stopping) {
  unsigned char methodCount;
  if (!receiveExactly(client, reinterpret_cast<char*>(&methodCount), 1, stopping)) return;
  std::string methods(methodCount, '\0');
  if (!receiveExactly(client, methods.data(), methods.size(), stopping)) return;
  // Method 0, no authentication, is the only one served. If the client does not offer it, the
  // answer is 0xff, no acceptable method.
  if (methods.find('\0') == std::string::npos) {
    sendAll(client, std::string("\x05\xff", 2), stopping);
    return;
  }
  if (!sendAll(client, std::string("\x05\x00", 2), stopping)) return;
  // Version, command, reserved byte and address type; the type decides how many address bytes
  // follow.
  unsigned char head[4];
  if (!receiveExactly(client, reinterpret_cast<char*>(head), 4, stopping)) return;
  // Ten bytes: version, code, reserved 0, address type 1, then a zero IPv4 address and port. The
  // explicit length 8 is needed because the literal contains NUL bytes.
  auto reply = [&](char code) { sendAll(client, std::string("\x05") + code + std::string("\x00\x01\0\0\0\0\0\0", 8), stopping); };
  std::string host;
  if (head[3] == 1) {
    unsigned char a[4];
    if (!receiveExactly(client, reinterpret_cast<char*>(a), 4, stopping)) return;
    host = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
  } else if (head[3] == 3) {
    unsigned char length;
    if (!receiveExactly(client, reinterpret_cast<char*>(&length), 1, stopping)) return;
    host.resize(length);
    if (!receiveExactly(client, host.data(), length, stopping)) return;
  } else if (head[3] == 4) {
    unsigned char a[16];
    if (!receiveExactly(client, reinterpret_cast<char*>(a), 16, stopping)) return;
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, a, text, sizeof text);
    host = text;
  } else {
    // The length of an unknown address type is unknown too, so the rest of the request cannot be
    // read and the answer goes out at once.
    reply('\x08');
    return;
  }
  unsigned char portBytes[2];
  if (!receiveExactly(client, reinterpret_cast<char*>(portBytes), 2, stopping)) return;
  // Checked only after address and port, so that the request has been read in full when the
  // refusal goes out.
  if (head[1] != 1) {
    reply('\x07');
    return;
  }
  // The port comes high byte first: 1 and 187 give 256 + 187 = 443.
  Fd upstream(connectTo(host, portBytes[0] << 8 | portBytes[1], stopping));
  if (upstream.get() < 0) {
    reply('\x05');
    return;
  }
  reply('\x00');
  relay(client, upstream.get(), counter, stopping);
}

// A NUL-terminated field of a SOCKS4 request (user id, 4a host name), at most `limit` bytes.
bool receiveNulTerminated(int client, std::string& out, std::size_t limit, const Stop& stopping) {
  // Reads byte by byte so that nothing past the NUL is taken: the next field or the client's first
  // data follows directly. With limit 255, a field of 255 bytes passes and a 256th byte before the
  // NUL fails.
  out.clear();
  for (char c; receiveExactly(client, &c, 1, stopping);) {
    if (c == '\0') return true;
    if (out.size() >= limit) return false;
    out.push_back(c);
  }
  return false;
}

// SOCKS4 and SOCKS4a, CONNECT only; the version byte has been read already. Readers that are
// handed a socks:// proxy may try SOCKS4 before or instead of SOCKS5.
void serveSocks4(int client, TrafficCounter& counter, const Stop& stopping) {
  unsigned char head[7];  // command, port, IPv4 address
  if (!receiveExactly(client, reinterpret_cast<char*>(head), sizeof head, stopping)) return;
  std::string userId, host;
  if (!receiveNulTerminated(client, userId, 255, stopping)) return;
  const unsigned char* a = head + 3;
  // 0.0.0.x with x not 0: SOCKS4a, the host name follows the user id.
  if (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] != 0) {
    if (!receiveNulTerminated(client, host, 255, stopping) || host.empty()) return;
  } else {
    host = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
  }
  // Eight bytes: a zero, the code, and six zeros in place of port and address.
  auto reply = [&](char code) { sendAll(client, std::string("\0", 1) + code + std::string(6, '\0'), stopping); };
  constexpr char kGranted = 90, kRejected = 91;
  if (head[0] != 1) {
    reply(kRejected);
    return;
  }
  Fd upstream(connectTo(host, head[1] << 8 | head[2], stopping));
  if (upstream.get() < 0) {
    reply(kRejected);
    return;
  }
  reply(kGranted);
  relay(client, upstream.get(), counter, stopping);
}

void serveHttp(int client, std::string head, TrafficCounter& counter, const Stop& stopping) {
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    // Tested before each read, so the head can pass 64 KiB by at most one buffer before the
    // connection is dropped.
    if (head.size() > kHeadLimit) return;
    ssize_t got = receiveSome(client, buffer, sizeof buffer, stopping);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  std::size_t headEnd = head.find("\r\n\r\n") + 4;
  // Bytes read beyond the blank line are already the body or tunnelled data. They are gone from
  // the socket, so they must be sent upstream from here before relay starts.
  std::string rest = head.substr(headEnd);
  head.resize(headEnd);
  std::size_t lineEnd = head.find("\r\n");
  std::string line = head.substr(0, lineEnd);
  std::size_t s1 = line.find(' '), s2 = line.rfind(' ');
  // The target lies between the first and the last space; with a single space both positions are
  // equal and the request is refused.
  if (s1 == std::string::npos || s2 == s1) {
    sendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", stopping);
    return;
  }
  std::string method = line.substr(0, s1);
  std::string target = line.substr(s1 + 1, s2 - s1 - 1);
  std::string version = line.substr(s2 + 1);
  std::string host;
  int port = 0;
  if (method == "CONNECT") {
    if (!splitHostPort(target, 443, host, port)) {
      sendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", stopping);
      return;
    }
    Fd upstream(connectTo(host, port, stopping));
    if (upstream.get() < 0) {
      sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", stopping);
      return;
    }
    if (!sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n", stopping)) return;
    if (!rest.empty()) {
      // relay counts only what it reads itself, so these bytes are added here.
      counter.up += static_cast<long long>(rest.size());
      if (!sendAll(upstream.get(), rest, stopping)) return;
    }
    relay(client, upstream.get(), counter, stopping);
    return;
  }
  // Absolute form: "GET http://host:port/path HTTP/1.1" goes out as "GET /path HTTP/1.1".
  const std::string scheme = "http://";
  if (target.rfind(scheme, 0) != 0) {
    sendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", stopping);
    return;
  }
  std::string afterScheme = target.substr(scheme.size());
  std::size_t slash = afterScheme.find('/');
  std::string authority = afterScheme.substr(0, slash);
  std::string path = slash == std::string::npos ? "/" : afterScheme.substr(slash);
  if (!splitHostPort(authority, 80, host, port)) {
    sendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", stopping);
    return;
  }
  std::string headers;
  std::size_t pos = lineEnd + 2;
  // head ends with the blank line, so stopping 2 bytes before its end leaves that line out; it is
  // added again when the request is put together. Without headers pos starts at this limit and the
  // loop does not run.
  while (pos < head.size() - 2) {
    std::size_t end = head.find("\r\n", pos);
    std::string header = head.substr(pos, end - pos);
    pos = end + 2;
    // Headers starting with "proxy-", in any case of letters, are meant for this hop and are not
    // passed on.
    if (g_ascii_strncasecmp(header.c_str(), "proxy-", 6) == 0) continue;
    headers += header + "\r\n";
  }
  Fd upstream(connectTo(host, port, stopping));
  if (upstream.get() < 0) {
    sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", stopping);
    return;
  }
  std::string request = method + " " + path + " " + version + "\r\n" + headers + "\r\n" + rest;
  // Counts the request as rewritten, not the bytes the client sent.
  counter.up += static_cast<long long>(request.size());
  if (!sendAll(upstream.get(), request, stopping)) return;
  relay(client, upstream.get(), counter, stopping);
}

// Runs in a worker thread of the service and may block for as long as the connection lasts.
gboolean onConnection(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  // Hold the context for the whole connection: the inbound may be stopped meanwhile.
  std::shared_ptr<MixedInbound::Context> context = *static_cast<std::shared_ptr<MixedInbound::Context>*>(data);
  int client = g_socket_get_fd(g_socket_connection_get_socket(connection));
  char first;
  if (receiveSome(client, &first, 1, context->stopping) != 1) return TRUE;
  if (first == '\x05') {
    serveSocks(client, *context->counter, context->stopping);
  } else if (first == '\x04') {
    serveSocks4(client, *context->counter, context->stopping);
  } else {
    // The byte read for the choice is the first letter of the method, so it goes along as the
    // start of the head.
    serveHttp(client, std::string(1, first), *context->counter, context->stopping);
  }
  return TRUE;
}

void deleteContext(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<MixedInbound::Context>*>(data); }

}  // namespace

MixedInbound::MixedInbound(std::shared_ptr<TrafficCounter> counter) : _context(std::make_shared<Context>()) {
  _context->counter = std::move(counter);
}

MixedInbound::~MixedInbound() { stop(); }

void MixedInbound::start(const std::string& listen, int port) {
  stop();
  // stop has set the flag of the old context for good, as threads may still be reading it. New
  // connections need one with the flag clear; the counter carries over.
  auto fresh = std::make_shared<Context>();
  fresh->counter = _context->counter;
  _context = fresh;
  // At most 64 connections are handled at the same time, each in its own thread.
  _service.reset(g_threaded_socket_service_new(64));
  glib::Ref<GInetAddress> address(g_inet_address_new_from_string(listen.c_str()));
  if (!address) throw std::runtime_error("listen tcp " + listen + ":" + std::to_string(port) + ": invalid address");
  glib::Ref<GSocketAddress> socketAddress(g_inet_socket_address_new(address.get(), static_cast<guint16>(port)));
  GError* raw = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(_service.get()), socketAddress.get(), G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_TCP, nullptr, nullptr, &raw)) {
    glib::Error error(raw);
    _service.reset();
    // The common case gets a fixed text; other failures carry GLib's message.
    std::string reason = error && error->code == G_IO_ERROR_ADDRESS_IN_USE ? "bind: address already in use"
                                                                            : (error ? error->message : "failed");
    throw std::runtime_error("listen tcp " + listen + ":" + std::to_string(port) + ": " + reason);
  }
  // The handler owns a shared_ptr of its own on the heap; deleteContext frees it together with the
  // closure.
  g_signal_connect_data(_service.get(), "run", G_CALLBACK(onConnection), new std::shared_ptr<Context>(_context),
                        deleteContext, GConnectFlags(0));
  g_socket_service_start(_service.get());
}

// May be called repeatedly or before any start. It does not wait for the worker threads: they see
// the flag at their next check and finish alone, kept valid by their hold on the context.
void MixedInbound::stop() {
  if (_context) _context->stopping = true;
  if (!_service) return;
  g_socket_service_stop(_service.get());
  // Stopping the service only ends accepting; closing the listener frees the port, which a reload
  // needs to bind it again.
  g_socket_listener_close(G_SOCKET_LISTENER(_service.get()));
  _service.reset();
}

}  // namespace standin
