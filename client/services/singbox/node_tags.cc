#include "client/services/singbox/node_tags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <unordered_set>

#include <glib.h>

#include "client/services/singbox/json_text.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/gref.h"

namespace client {

namespace jt = json_text;

namespace {

using RegexPtr = std::unique_ptr<GRegex, async::GRegexUnref>;

const std::vector<RegexPtr>& regionRegexes() {
  static const std::vector<RegexPtr> compiled = [] {
    std::vector<RegexPtr> result;
    for (const auto& row : regionGroupPatterns) {
      std::string pattern(row.pattern);
      // The table is a constant, so a compile failure is a programming error.
      // Compiled to machine code: every tag of a long list is matched against each of them.
      result.emplace_back(g_regex_new(pattern.c_str(), GRegexCompileFlags(G_REGEX_CASELESS | G_REGEX_OPTIMIZE),
                                      GRegexMatchFlags(0), nullptr));
    }
    return result;
  }();
  return compiled;
}

std::string upperAscii(std::string text) {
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
  return upperAscii(jt::text(node, "protocol", "proxy")) + "-" + jt::trim(jt::text(node, "address")) + "-" +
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

namespace {

using Json = nlohmann::ordered_json;
using Serializer = nlohmann::detail::serializer<Json>;

// A text of plain printable ASCII is written as it stands; anything else goes through the
// library's escaping.
void writeText(const std::string& text, const Json* value, Serializer& serializer, std::string& out) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7F || c == '"' || c == '\\') {
      if (value) {
        serializer.dump(*value, false, false, 0);
      } else {
        serializer.dump(Json(text), false, false, 0);
      }
      return;
    }
  }
  out.push_back('"');
  out += text;
  out.push_back('"');
}

// The compact text of canonical(value), written straight from the value: the same bytes
// without building the sorted copy. At the top level a "rate" member is left out.
void writeCanonical(const Json& value, Serializer& serializer, std::string& out, bool dropRate) {
  if (value.is_object()) {
    std::vector<Json::const_iterator> members;
    members.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!dropRate || it.key() != "rate") members.push_back(it);
    }
    std::sort(members.begin(), members.end(),
              [](const Json::const_iterator& a, const Json::const_iterator& b) { return jt::lessUtf16(a.key(), b.key()); });
    out.push_back('{');
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i) out.push_back(',');
      writeText(members[i].key(), nullptr, serializer, out);
      out.push_back(':');
      writeCanonical(members[i].value(), serializer, out, false);
    }
    out.push_back('}');
  } else if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const auto& element : value) {
      if (!first) out.push_back(',');
      first = false;
      writeCanonical(element, serializer, out, false);
    }
    out.push_back(']');
  } else if (value.is_string()) {
    writeText(value.get_ref<const std::string&>(), &value, serializer, out);
  } else {
    serializer.dump(value, false, false, 0);
  }
}

}  // namespace

std::string NodeTags::nodesFingerprint(const NodeList& nodes) {
  if (nodes.empty()) return {};
  // Every node's text into one buffer, then sorted as views of it: no text of its own each.
  std::string all;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  spans.reserve(nodes.size());
  {
    Serializer serializer(nlohmann::detail::output_adapter<char, std::string>(all), ' ',
                          Json::error_handler_t::replace);
    for (const auto& node : nodes) {
      std::size_t from = all.size();
      writeCanonical(node, serializer, all, true);
      spans.emplace_back(from, all.size() - from);
    }
  }
  std::vector<std::string_view> texts;
  texts.reserve(spans.size());
  for (auto [from, length] : spans) texts.emplace_back(all.data() + from, length);
  std::sort(texts.begin(), texts.end(), jt::lessUtf16);
  std::string joined;
  joined.reserve(all.size() + texts.size());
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
