#pragma once
// One proxy node: a text-keyed map of JSON values with the members "protocol", "name",
// "address", "port", "uuid", "rawConfig" and "rate". Ordered lists of them pass read-only
// between the node sources, the home page, the offline cache and the engine control.
#include <vector>

#include <nlohmann/json.hpp>

namespace client {

using NodeRecord = nlohmann::ordered_json;
using NodeList = std::vector<NodeRecord>;

}  // namespace client
