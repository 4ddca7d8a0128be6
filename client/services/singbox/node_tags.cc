#include "client/services/singbox/node_tags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <unordered_set>

#include <glib.h>

#include "client/services/singbox/json_text.h"
#include "client/services/singbox/text_forms.h"

namespace client {

namespace jt = json_text;

namespace {

struct RegexUnref {
  void operator()(GRegex* regex) const { g_regex_unref(regex); }
};
using RegexPtr = std::unique_ptr<GRegex, RegexUnref>;

const std::vector<RegexPtr>& regionRegexes() {
  static const std::vector<RegexPtr> compiled = [] {
    std::vector<RegexPtr> result;
    for (const auto& row : regionGroupPatterns) {
      std::string pattern(row.pattern);
      // The table is a constant, so a compile failure is a programming error.
      result.emplace_back(g_regex_new(pattern.c_str(), G_REGEX_CASELESS, GRegexMatchFlags(0), nullptr));
    }
    return result;
  }();
  return compiled;
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}
}  // namespace

const std::vector<std::string>& NodeTags::reservedTags() {
  static const std::vector<std::string> tags = [] {
    std::vector<std::string> result{std::string(outbound_tag::selector), std::string(outbound_tag::autoSelect),
                                    std::string(outbound_tag::direct), std::string(outbound_tag::block)};
    for (const auto& row : regionGroupPatterns) result.emplace_back(row.tag);
    return result;
  }();
  return tags;
}

bool NodeTags::isReserved(std::string_view tag) {
  const auto& reserved = reservedTags();
  return std::find(reserved.begin(), reserved.end(), tag) != reserved.end();
}

std::string NodeTags::nodeTag(const NodeRecord& node, std::size_t index) {
  std::string name = jt::trim(jt::text(node, "name"));
  if (!name.empty()) return name;
  return upper(jt::text(node, "protocol", "proxy")) + "-" + jt::trim(jt::text(node, "address")) + "-" +
         std::to_string(index);
}

std::vector<std::string> NodeTags::nodeTags(const NodeList& nodes) {
  std::unordered_set<std::string> taken(reservedTags().begin(), reservedTags().end());
  std::vector<std::string> result;
  result.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::string base = nodeTag(nodes[i], i);
    std::string candidate = base;
    for (int n = 2; taken.count(candidate); ++n) candidate = base + " (" + std::to_string(n) + ")";
    taken.insert(candidate);
    result.push_back(std::move(candidate));
  }
  return result;
}

nlohmann::ordered_json NodeTags::canonical(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    std::vector<const std::string*> keys;
    keys.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(&it.key());
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return jt::lessUtf16(*a, *b); });
    nlohmann::ordered_json result = nlohmann::ordered_json::object();
    for (const std::string* key : keys) result[*key] = canonical(value.at(*key));
    return result;
  }
  if (value.is_array()) {
    nlohmann::ordered_json result = nlohmann::ordered_json::array();
    for (const auto& element : value) result.push_back(canonical(element));
    return result;
  }
  return value;
}

std::string NodeTags::nodesFingerprint(const NodeList& nodes) {
  if (nodes.empty()) return {};
  std::vector<std::string> texts;
  texts.reserve(nodes.size());
  for (const auto& node : nodes) {
    NodeRecord copy = node;
    if (copy.is_object()) copy.erase("rate");
    texts.push_back(jt::dumpCompact(canonical(copy)));
  }
  std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) { return jt::lessUtf16(a, b); });
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) joined += '\n';
    joined += texts[i];
  }
  return joined;
}

std::optional<std::string> NodeTags::rateLabel(const nlohmann::ordered_json& rate) {
  std::optional<double> value;
  if (rate.is_number()) {
    value = rate.get<double>();
  } else {
    value = parseDecimalDouble(jt::text(rate));
  }
  if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed, 2);
  if (ec != std::errc()) return std::nullopt;
  std::string formatted(buffer, end);
  // Trailing zeros after the point go, and the point with them when nothing is left.
  if (formatted.find('.') != std::string::npos) {
    while (formatted.back() == '0') formatted.pop_back();
    if (formatted.back() == '.') formatted.pop_back();
  }
  return formatted + "x";
}

std::vector<std::pair<std::string, std::string>> NodeTags::nodeRateLabels(const NodeList& nodes) {
  std::vector<std::string> tags = nodeTags(nodes);
  std::vector<std::pair<std::string, std::string>> result;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto* rate = jt::member(nodes[i], "rate");
    if (!rate) continue;
    if (auto label = rateLabel(*rate)) result.emplace_back(tags[i], *label);
  }
  return result;
}

bool NodeTags::matchesRegion(std::size_t regionIndex, std::string_view tag) {
  const auto& regexes = regionRegexes();
  if (regionIndex >= regexes.size() || !regexes[regionIndex]) return false;
  return g_regex_match_full(regexes[regionIndex].get(), tag.data(), static_cast<gssize>(tag.size()), 0,
                            GRegexMatchFlags(0), nullptr, nullptr);
}

}  // namespace client
