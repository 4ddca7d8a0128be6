/*
 * Flattens a translation file's nested JSON into one map from dotted keys to texts, and fills
 * arguments into a text. Lookups therefore need a single map search, however deep the file nests.
 */
#include "platform/l10n/translations.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace l10n {
namespace {

constexpr int kMaxDepth = 16;

void collect(const nlohmann::json& object, const std::string& prefix, int depth,
             std::unordered_map<std::string, std::string>& texts) {
  for (const auto& [key, value] : object.items()) {
    std::string name = prefix.empty() ? key : prefix + "." + key;
    if (value.is_string()) {
      // A nested member and a dotted one can give the same name; the one visited last wins.
      texts[name] = value.get<std::string>();
    } else if (value.is_object() && depth < kMaxDepth) {
      // The root has depth 0, so objects up to 16 levels below it are entered and deeper ones are
      // left out silently.
      collect(value, name, depth + 1, texts);
    }
  }
}

}  // namespace

Translations Translations::parse(std::string_view fileText) {
  nlohmann::json parsed = nlohmann::json::parse(fileText, nullptr, /*allow_exceptions=*/false);
  // A syntax error ends here too, as a discarded value is no object.
  if (!parsed.is_object()) throw std::runtime_error("translation file is not a JSON object");
  Translations translations;
  collect(parsed, "", 0, translations._texts);
  return translations;
}

std::optional<std::string> Translations::find(const std::string& key) const {
  auto it = _texts.find(key);
  if (it == _texts.end()) return std::nullopt;
  return it->second;
}

std::string fill(std::string_view text, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(text.size());
  size_t next = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t mark = text.find("{}", pos);
    if (mark == std::string_view::npos || next >= args.size()) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, mark - pos));
    out.append(args[next++]);
    // The search goes on in text, not in out, so a "{}" inside an argument is left alone.
    pos = mark + 2;
  }
  return out;
}

}  // namespace l10n
