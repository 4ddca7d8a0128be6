/*
 * Asks the client configuration for its key on every call, with "V2Board" as backend_type's
 * fallback.
 */
#include "client/services/singbox/node_source_config.h"

#include "client/config.h"

namespace client {

std::string NodeSourceConfig::backendType() { return config().value("backend_type", "V2Board"); }

std::string NodeSourceConfig::nodeFilter() { return config().value("node_filter", ""); }

}  // namespace client
