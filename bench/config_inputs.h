#pragma once
// The settings every configuration benchmark builds with, so that the rows of bench/ratios and the
// builder's own benchmark measure the same document around their nodes.
#include <utility>

#include "client/services/singbox/singbox_config_builder.h"

namespace bench {

inline client::SingboxConfigInputs configInputsWith(client::NodeList nodes) {
  client::SingboxConfigInputs in;
  in.nodes = std::move(nodes);
  in.clashApiPort = 12440;
  in.mixedPort = 12450;
  in.dataDir = "/home/user/.local/share/app";
  in.clashApiSecret = "0123456789abcdef0123456789abcdef";
  in.tun = true;
  return in;
}

}  // namespace bench
