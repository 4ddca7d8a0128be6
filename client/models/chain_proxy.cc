/*
 * Reads a chain proxy from a JSON object and writes it back under the same eight keys. An unknown
 * type or a blank detour is replaced by a default instead of being refused.
 */
#include "client/models/chain_proxy.h"

#include "client/services/singbox/json_text.h"

namespace client {

namespace jt = json_text;

ChainProxy ChainProxy::fromJson(const nlohmann::ordered_json& json) {
  ChainProxy proxy;
  proxy.name = jt::text(json, "name");
  const auto* type = jt::member(json, "type");
  // The match is exact: "HTTP", a missing member or one that is no text becomes "socks".
  proxy.type = type && type->is_string() && (*type == "socks" || *type == "http") ? type->get<std::string>() : "socks";
  proxy.server = jt::text(json, "server");
  const auto* port = jt::member(json, "port");
  proxy.port = port ? jt::intValue(*port).value_or(0) : 0;
  proxy.username = jt::text(json, "username");
  proxy.password = jt::text(json, "password");
  std::string detour = jt::text(json, "detour");
  // Trimming only decides whether the tag is blank; any other tag keeps its surrounding spaces.
  proxy.detour = jt::trim(detour).empty() ? std::string(outbound_tag::autoSelect) : detour;
  proxy.enabled = !jt::isFalse(jt::member(json, "enabled"));
  return proxy;
}

nlohmann::ordered_json ChainProxy::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["name"] = name;
  json["type"] = type;
  json["server"] = server;
  json["port"] = port;
  json["username"] = username;
  json["password"] = password;
  json["detour"] = detour;
  json["enabled"] = enabled;
  return json;
}

}  // namespace client
