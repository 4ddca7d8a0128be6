#include "client/services/singbox/singbox_subscription.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "client/services/app_logger.h"
#include "client/services/input_limits.h"
#include "client/services/outside_text.h"
#include "client/services/panel_client.h"
#include "client/services/session_state.h"
#include "client/services/singbox/json_text.h"
#include "client/services/singbox/node_source_config.h"
#include "client/services/singbox/protocols/any_tls.h"
#include "client/services/singbox/protocols/hysteria2.h"
#include "client/services/singbox/protocols/shadowsocks.h"
#include "client/services/singbox/protocols/trojan.h"
#include "client/services/singbox/protocols/vless.h"
#include "client/services/singbox/protocols/vmess.h"
#include "client/services/singbox/text_forms.h"
#include "client/services/utf8.h"
#include "platform/async/attempt.h"
#include "platform/glib/handles.h"
#include "platform/http/client.h"
#include "platform/http/error.h"
#include "platform/json/bounded_json.h"

namespace client {

using json = nlohmann::ordered_json;

namespace {

bool base64Like(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=' || c == '-' || c == '_';
}

// The line breaks of a text in order, found with memchr: where the next carriage return and
// the next line feed stand is remembered, so each is searched for once, not again per line.
class LineBreaks {
 public:
  explicit LineBreaks(std::string_view text) : _text(text), _cr(text.find('\r')), _lf(text.find('\n')) {}

  // The first carriage return or line feed at or after `from`, or npos.
  std::size_t next(std::size_t from) {
    if (_cr < from) _cr = _text.find('\r', from);
    if (_lf < from) _lf = _text.find('\n', from);
    return std::min(_cr, _lf);
  }

  // How many line feeds the text holds.
  std::size_t lineFeeds() const {
    std::size_t count = 0;
    for (auto at = _lf; at != std::string_view::npos; at = _text.find('\n', at + 1)) ++count;
    return count;
  }

 private:
  std::string_view _text;
  std::size_t _cr;  // npos once there is none left
  std::size_t _lf;
};

bool endsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::optional<std::string> SingboxSubscription::_decodeBase64Flex(std::string_view text) {
  return ProtoUtils::decodeBase64Flex(text);
}

std::optional<NodeRecord> SingboxSubscription::_parseNodeUri(std::string_view line) {
  auto starts = [&](std::string_view prefix) { return line.starts_with(prefix); };
  if (starts("vmess://")) return Vmess::parseUri(line);
  if (starts("vless://")) return Vless::parseUri(line);
  if (starts("trojan://")) return Trojan::parseUri(line);
  if (starts("ss://")) return Shadowsocks::parseUri(line);
  if (starts("hysteria2://") || starts("hy2://")) return Hysteria2::parseUri(line);
  if (starts("anytls://")) return AnyTls::parseUri(line);
  return std::nullopt;
}

NodeList SingboxSubscription::parseNodesFromSubscriptionText(std::string_view input, std::size_t maxNodes) {
  auto text = trimText(input);
  if (text.empty()) return {};
  std::string_view work = text;
  auto decoded = _decodeBase64Flex(text);
  if (decoded) {
    auto trimmed = trimText(*decoded);
    if (!trimmed.empty()) work = trimmed;
  }
  // The decoder has checked its text; a plain one is checked here, once for all its lines.
  const ValidUtf8Scope checked = work.data() == text.data() ? ValidUtf8Scope(work)
                                                            : ValidUtf8Scope(work, ValidUtf8Scope::AlreadyChecked{});

  LineBreaks breaks(work);
  NodeList nodes;
  // Room for a node a line: growing the list frees blocks large enough to make the allocator
  // sweep every small block freed so far.
  nodes.reserve(std::min(breaks.lineFeeds() + 1, maxNodes));
  std::vector<std::pair<std::string, int>> counts;
  std::size_t from = 0;
  while (from < work.size()) {
    const std::size_t stop = breaks.next(from);
    // substr stops at the end of the text when there is no break left (stop is npos).
    auto line = trimText(work.substr(from, stop - from));
    if (!line.empty()) {
      if (auto node = _parseNodeUri(line)) {
        if (nodes.size() == maxNodes) {
          appLogger.w("[订阅解析] 节点数超过上限 " + std::to_string(maxNodes) + "，其余的行不再读取");
          break;
        }
        // Every parser writes its protocol as a text.
        const std::string& protocol = *node->plainText(NodeRecord::Field::protocol);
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
    if (stop == std::string_view::npos) break;
    from = stop + 1;
  }

  if (!nodes.empty()) {
    std::string summary;
    for (const auto& [protocol, count] : counts) {
      if (!summary.empty()) summary += ", ";
      summary += protocol + "×" + std::to_string(count);
    }
    appLogger.d("[订阅解析] Base64 → URI 列表, " + std::to_string(nodes.size()) +
             " 个节点 (" + summary + ")");
  } else {
    appLogger.w("[订阅解析] 未识别到任何节点 (内容前100字: " + forLog(_unrecognisedPreview(work)) + ")");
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
         std::to_string(utf8Length(text)) + " 字";
}

NodeList SingboxSubscription::_applyNameFilter(NodeList nodes) {
  return _applyNameFilter(std::move(nodes), NodeSourceConfig::nodeFilter());
}

NodeList SingboxSubscription::_applyNameFilter(NodeList nodes, const std::string& pattern) {
  if (pattern.empty()) return nodes;
  GError* rawError = nullptr;
  glib::Ref<GRegex> regex(
      g_regex_new(pattern.c_str(), static_cast<GRegexCompileFlags>(0),
                  static_cast<GRegexMatchFlags>(0), &rawError));
  glib::Error error(rawError);
  if (!regex) return nodes;

  std::size_t before = nodes.size();
  NodeList kept;
  kept.reserve(nodes.size());
  for (auto& node : nodes) {
    auto name = node.text(NodeRecord::Field::name, "null");
    bool matched = isValidUtf8(name) &&
                   g_regex_match_full(regex.get(), name.data(), static_cast<gssize>(name.size()),
                                      0, static_cast<GRegexMatchFlags>(0), nullptr, nullptr);
    if (!matched) kept.push_back(std::move(node));
  }
  if (kept.size() != before) {
    appLogger.d("[订阅解析] 节点过滤: " + std::to_string(before) + " → " +
             std::to_string(kept.size()) + " (过滤 " +
             std::to_string(before - kept.size()) + " 个)");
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

namespace {

// A record's member as the skip warning shows it; an absent member prints as null.
std::string shown(const PanelServerRecord& record, const char* key) {
  auto* value = ProtoUtils::member(record, key);
  return value ? forLog(json_text::text(*value)) : std::string("null");
}

}  // namespace

async::Task<NodeList> SingboxSubscription::fetchNodes(PanelClient& panel, std::string subscribeUrl, std::string uuid) {
  async::Outcome<NodeList> native = co_await async::attempt(_fetchNativeNodes(panel, uuid));
  // An ended session is not a failure to work around: its subscription link is not fetched.
  if (isSessionExpiredError(native.failure())) native.rethrow();
  if (native && !native->empty()) {
    appLogger.d("[节点获取] 原生接口返回 " + std::to_string(native->size()) + " 个节点");
    co_return _applyNameFilter(std::move(*native));
  }
  if (!native) {
    appLogger.d("[节点获取] 原生接口失败，回退订阅链接: " + forLog(native.describe()));
  } else {
    appLogger.d("[节点获取] 原生接口无数据，回退订阅链接");
  }
  co_return co_await fetchNodesFromSubscription(panel, std::move(subscribeUrl));
}

async::Task<NodeList> SingboxSubscription::_fetchNativeNodes(PanelClient& panel, std::string uuid) {
  auto response = co_await panel.api().get("user/server/fetch");
  nlohmann::json body = response.body;
  if (body.is_string()) {
    // The parser's own message quotes the body; this text goes to the log instead.
    body = bounded_json::parse(body.get_ref<const std::string&>());
    if (body.is_discarded()) throw std::runtime_error("server list is not JSON");
  }
  NodeList nodes;
  const std::size_t maxNodes = panel.limits().maxNodes;
  if (!body.is_object()) co_return nodes;
  auto data = body.find("data");
  if (data == body.end() || !data->is_array()) co_return nodes;
  for (const auto& element : *data) {
    if (!element.is_object()) continue;
    PanelServerRecord record(element);
    auto link = _nativeToUri(uuid, record);
    if (!link) {
      appLogger.w("[节点获取] 跳过不支持的原生节点: type=" + shown(record, "type") +
                  ", version=" + shown(record, "version") + ", name=" + shown(record, "name"));
      continue;
    }
    auto node = _parseNodeUri(*link);
    if (!node) {
      // The link carries the user's credential, so only the type is told.
      appLogger.w("[节点获取] 原生节点 URI 解析失败: type=" + shown(record, "type"));
      continue;
    }
    if (nodes.size() == maxNodes) {
      appLogger.w("[节点获取] 原生节点数超过上限 " + std::to_string(maxNodes) + "，其余的记录不再读取");
      break;
    }
    if (auto* rate = ProtoUtils::member(record, "rate")) node->setRate(*rate);
    nodes.push_back(std::move(*node));
  }
  co_return nodes;
}

async::Task<NodeList> SingboxSubscription::fetchNodesFromSubscription(PanelClient& panel, std::string url) {
  std::string target(trimText(url));
  if (target.empty()) throw std::runtime_error("订阅地址为空");
  appLogger.d("[订阅解析] 下载订阅指定订阅链接");

  http::ClientOptions options;
  options.connectTimeout = std::chrono::seconds(15);
  options.receiveTimeout = std::chrono::seconds(20);
  // However the server paces or sizes the text, the download ends within these; past them it
  // fails as a time-out, and nothing of the part read is kept.
  const InputLimits limits = panel.limits();
  options.headTimeout = limits.subscriptionHead;
  options.bodyTimeout = limits.subscriptionBody;
  options.maxBodyBytes = limits.subscriptionMaxBytes;
  // The bytes as sent: malformed UTF-8 fails the download rather than being patched over.
  options.responseType = http::ResponseType::bytes;
  options.proxy = http::Proxy::direct();
  http::Client client(std::move(options));
  http::Request request;
  request.method = "GET";
  request.path = target;
  request.headers.set("User-Agent", panel.state().cachedUserAgent.value_or("OrvaneClient"));

  http::Response response;
  std::optional<std::string> failure;
  try {
    response = co_await client.send(std::move(request));
  } catch (const http::Error& error) {
    // The error's own text names the URL's path, and a subscription path may hold the user's
    // token: pass on only what went wrong.
    failure = std::string("订阅下载失败: ") + http::kindName(error.kind);
    if (error.response) *failure += " " + std::to_string(error.response->status);
  }
  if (failure) throw std::runtime_error(*failure);
  std::string text = response.body.is_string() ? response.body.get<std::string>()
                                               : json_text::dumpCompact(response.body);
  if (!isUtf8(text)) throw std::runtime_error("订阅下载失败: 内容不是有效的 UTF-8");
  co_return _applyNameFilter(parseNodesFromSubscriptionText(text, limits.maxNodes));
}

}  // namespace client
