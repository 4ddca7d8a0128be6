#pragma once
// The demo panel set up from the client's own configuration, so that the two agree: the port of
// the fallback route, the API prefix, the panel flavour and the body encryption (the client's
// password format with its API secret).
#include <string>

#include "client/config.h"
#include "tools/demo-panel/panel_server.h"

namespace demo {

BodyCipher passwordCipher(const std::string& secret);

// Throws std::invalid_argument when the configuration's fallback route is not on 127.0.0.1.
void applyClientConfig(const client::ConfigMap& config, PanelOptions& options);

}  // namespace demo
