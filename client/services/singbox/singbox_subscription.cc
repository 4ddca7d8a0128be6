#include "client/services/singbox/singbox_subscription.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "client/services/app_logger.h"
#include "client/services/singbox/node_source_config.h"
#include "client/services/singbox/protocols/any_tls.h"
#include "client/services/singbox/protocols/hysteria2.h"
#include "client/services/singbox/protocols/shadowsocks.h"
#include "client/services/singbox/protocols/trojan.h"
#include "client/services/singbox/protocols/vless.h"
#include "client/services/singbox/protocols/vmess.h"
#include "client/services/singbox/json_text.h"
#include "client/services/singbox/text_forms.h"

namespace client {

using json = nlohmann::ordered_json;

namespace {

struct RegexUnref {
  void operator()(GRegex* regex) const { g_regex_unref(regex); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

bool base64Like(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=' || c == '-' || c == '_';
}

bool endsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::optional<std::string> SingboxSubscription::_decodeBase64Flex(std::string_view text) {
  return ProtoUtils::decodeBase64Flex(text);
}

std::optional<NodeRecord> SingboxSubscription::_parseNodeUri(std::string_view line) {
  auto starts = [&](std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; };
  if (starts("vmess://")) return Vmess::parseUri(line);
  if (starts("vless://")) return Vless::parseUri(line);
  if (starts("trojan://")) return Trojan::parseUri(line);
  if (starts("ss://")) return Shadowsocks::parseUri(line);
  if (starts("hysteria2://") || starts("hy2://")) return Hysteria2::parseUri(line);
  if (starts("anytls://")) return AnyTls::parseUri(line);
  return std::nullopt;
}

NodeList SingboxSubscription::parseNodesFromSubscriptionText(std::string_view input) {
  auto text = trimText(input);
  if (text.empty()) return {};
  std::string work(text);
  if (auto decoded = _decodeBase64Flex(text)) {
    auto trimmed = trimText(*decoded);
    if (!trimmed.empty()) work = std::string(trimmed);
  }

  NodeList nodes;
  std::vector<std::pair<std::string, int>> counts;
  std::string_view rest = work;
  while (!rest.empty()) {
    auto end = rest.find_first_of("\r\n");
    auto line = trimText(rest.substr(0, end));
    if (!line.empty()) {
      if (auto node = _parseNodeUri(line)) {
        auto protocol = (*node)["protocol"].get<std::string>();
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& entry) { return entry.first == protocol; });
        if (it == counts.end()) {
          counts.emplace_back(protocol, 1);
        } else {
          ++it->second;
        }
        nodes.push_back(std::move(*node));
      }
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  if (!nodes.empty()) {
    std::string summary;
    for (const auto& [protocol, count] : counts) {
      if (!summary.empty()) summary += ", ";
      summary += protocol + "×" + std::to_string(count);
    }
    appLogger.d("[订阅解析] Base64 → URI 列表, " + std::to_string(static_cast<std::int64_t>(nodes.size())) +
             " 个节点 (" + summary + ")");
  } else {
    appLogger.w("[订阅解析] 未识别到任何节点 (内容前100字: " + _unrecognisedPreview(work) + ")");
  }
  return nodes;
}

std::string SingboxSubscription::_unrecognisedPreview(std::string_view text) {
  std::string masked;
  masked.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 3, "://") == 0) {
      masked += "://";
      i += 3;
      std::size_t end = i;
      while (end < text.size() && !endsAuthority(text[end])) ++end;
      auto authority = text.substr(i, end - i);
      if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        masked += "***";
        i += at;
      }
      continue;
    }
    if (base64Like(text[i])) {
      std::size_t end = i;
      while (end < text.size() && base64Like(text[end]) && text.compare(end, 3, "://") != 0) ++end;
      if (end - i >= 16) {
        masked += "***";
      } else {
        masked.append(text.substr(i, end - i));
      }
      i = end;
      continue;
    }
    masked.push_back(text[i]);
    ++i;
  }
  // Invalid UTF-8 is never kept in a node, but this text is shown as it came: keep the log line
  // readable whatever it holds.
  if (!isValidUtf8(masked)) {
    gchar* valid = g_utf8_make_valid(masked.data(), static_cast<gssize>(masked.size()));
    masked = valid;
    g_free(valid);
  }
  return std::string(utf8Prefix(masked, 100)) + ", 共 " +
         std::to_string(static_cast<std::int64_t>(utf8Length(text))) + " 字";
}

NodeList SingboxSubscription::_applyNameFilter(NodeList nodes) {
  return _applyNameFilter(std::move(nodes), NodeSourceConfig::nodeFilter());
}

NodeList SingboxSubscription::_applyNameFilter(NodeList nodes, const std::string& pattern) {
  if (pattern.empty()) return nodes;
  GError* rawError = nullptr;
  std::unique_ptr<GRegex, RegexUnref> regex(
      g_regex_new(pattern.c_str(), static_cast<GRegexCompileFlags>(0),
                  static_cast<GRegexMatchFlags>(0), &rawError));
  std::unique_ptr<GError, ErrorFree> error(rawError);
  if (!regex) return nodes;

  std::size_t before = nodes.size();
  NodeList kept;
  kept.reserve(nodes.size());
  for (auto& node : nodes) {
    auto it = node.find("name");
    auto name = it == node.end() || it->is_null() ? std::string("null") : json_text::text(*it);
    bool matched = isValidUtf8(name) &&
                   g_regex_match_full(regex.get(), name.data(), static_cast<gssize>(name.size()),
                                      0, static_cast<GRegexMatchFlags>(0), nullptr, nullptr);
    if (!matched) kept.push_back(std::move(node));
  }
  if (kept.size() != before) {
    appLogger.d("[订阅解析] 节点过滤: " + std::to_string(static_cast<std::int64_t>(before)) + " → " +
             std::to_string(static_cast<std::int64_t>(kept.size())) + " (过滤 " +
             std::to_string(static_cast<std::int64_t>(before - kept.size())) + " 个)");
  }
  return kept;
}

std::optional<std::string> SingboxSubscription::_nativeToUri(const std::string& uuid,
                                                             const PanelServerRecord& record) {
  auto host = ProtoUtils::text(record, "host");
  if (host.empty() || !ProtoUtils::member(record, "port") || ProtoUtils::recordPort(record).empty())
    return std::nullopt;
  auto kind = asciiLower(ProtoUtils::text(record, "type"));
  if (kind == "shadowsocks" || kind == "ss") return Shadowsocks::buildUri(uuid, record);
  if (kind == "vmess") return Vmess::buildUri(uuid, record);
  if (kind == "vless") return Vless::buildUri(uuid, record);
  if (kind == "trojan") return Trojan::buildUri(uuid, record);
  if (kind == "hysteria" || kind == "hysteria2" || kind == "hy2")
    return Hysteria2::buildUri(uuid, record);
  if (kind == "anytls") return AnyTls::buildUri(uuid, record);
  return std::nullopt;
}

}  // namespace client
