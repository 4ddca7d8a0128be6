#pragma once
// The Clash-compatible control API on a SoupServer: modes, selectors, groups, delay tests and
// the traffic WebSocket, behind the Bearer secret of the configuration.
#include <memory>
#include <string>

#include <libsoup/soup.h>

#include "platform/glib/handles.h"
#include "tools/stand-in-core/control_file.h"
#include "tools/stand-in-core/mixed_inbound.h"
#include "tools/stand-in-core/outbound_state.h"

namespace standin {

class ClashApiServer {
 public:
  ClashApiServer(std::shared_ptr<OutboundState> state, std::shared_ptr<TrafficCounter> counter,
                 std::shared_ptr<const ControlFile> control, std::string secret);
  ~ClashApiServer();
  ClashApiServer(const ClashApiServer&) = delete;
  ClashApiServer& operator=(const ClashApiServer&) = delete;

  // "host:port"; throws std::runtime_error with the core's listen error text.
  void start(const std::string& address);

  struct Shared;

 private:
  std::shared_ptr<Shared> _shared;
  glib::Ref<SoupServer> _server;
};

}  // namespace standin
