#pragma once
// The mixed inbound: an HTTP proxy (CONNECT and absolute-form requests) and a SOCKS5, SOCKS4 and
// SOCKS4a proxy (no authentication, CONNECT) on one port, forwarding every connection directly
// and counting the bytes in both directions. Each connection runs on a thread of its own.
#include <atomic>
#include <memory>
#include <string>

#include "platform/glib/handles.h"

namespace standin {

struct TrafficCounter {
  std::atomic<long long> up{0};    // client → destination
  std::atomic<long long> down{0};  // destination → client
};

class MixedInbound {
 public:
  MixedInbound(std::shared_ptr<TrafficCounter> counter);
  ~MixedInbound();
  MixedInbound(const MixedInbound&) = delete;
  MixedInbound& operator=(const MixedInbound&) = delete;

  // Throws std::runtime_error with the core's listen error text.
  void start(const std::string& listen, int port);
  // Stops accepting; open connections end soon after.
  void stop();

  // Shared with the connection threads, which may outlive a stopped inbound.
  struct Context;

 private:
  std::shared_ptr<Context> _context;
  glib::Ref<GSocketService> _service;
};

}  // namespace standin
