#include "client/services/singbox/node_source_config.h"

namespace client {

// The build-time configuration map is not part of this library yet; until it is, the node
// sources see the readers' own fallbacks.
std::string NodeSourceConfig::backendType() { return "V2Board"; }

std::string NodeSourceConfig::nodeFilter() { return ""; }

}  // namespace client
