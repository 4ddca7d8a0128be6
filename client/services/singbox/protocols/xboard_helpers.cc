#include "client/services/singbox/protocols/xboard_helpers.h"

#include "client/services/singbox/json_text.h"
#include "client/services/singbox/text_forms.h"

namespace client {

using json = nlohmann::ordered_json;

json XboardHelpers::settings(const PanelServerRecord& record) {
  return ProtoUtils::object(record, "protocol_settings");
}

std::optional<std::string> XboardHelpers::fingerprint(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_string()) {
    auto trimmed = trimText(value->get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
    return std::nullopt;
  }
  if (value->is_object()) {
    auto* fp = ProtoUtils::member(*value, "fingerprint");
    if (fp && fp->is_string() && !fp->get_ref<const std::string&>().empty())
      return fp->get<std::string>();
  }
  return std::nullopt;
}

std::string XboardHelpers::credential(const std::string& uuid, const PanelServerRecord& record) {
  auto* password = ProtoUtils::member(record, "password");
  return password ? json_text::text(*password) : uuid;
}

std::string XboardHelpers::joined(const json& value) {
  if (!value.is_array()) return json_text::text(value);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (i) out.push_back(',');
    out += json_text::text(value[i]);
  }
  return out;
}

std::string XboardHelpers::upgradeHost(const PanelServerRecord& record, const json& ns) {
  if (auto* host = ProtoUtils::member(ns, "host")) return json_text::text(*host);
  return ProtoUtils::text(record, "host");
}

void XboardHelpers::transportQuery(const PanelServerRecord& record, const json& ns,
                                   const std::string& net, bool withKcp, json& query) {
  auto copy = [&](const char* key, const char* from) {
    if (auto* v = ProtoUtils::member(ns, from)) query[key] = *v;
  };
  bool upgrade = net == "httpupgrade" || net == "xhttp";
  if (net == "ws" || net == "h2" || upgrade) copy("path", "path");
  if (net == "kcp" && withKcp) copy("path", "seed");
  if (net == "ws") {
    auto* headers = ProtoUtils::member(ns, "headers");
    if (headers && headers->is_object()) {
      if (auto* host = ProtoUtils::member(*headers, "Host")) query["host"] = *host;
    }
  } else if (net == "h2") {
    if (auto* host = ProtoUtils::member(ns, "host")) query["host"] = joined(*host);
  } else if (upgrade) {
    query["host"] = upgradeHost(record, ns);
  }
  if (net == "grpc") copy("serviceName", "serviceName");
}

}  // namespace client
