#pragma once
// Small readers for loosely typed JSON values: node records, stored user entries and link
// options all mix texts, numbers and booleans for the same member.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/services/utf8.h"

namespace client::json_text {

using Json = nlohmann::ordered_json;

// The member `key` of an object, or nullptr when `value` is not an object, the member is
// absent or it is null: every reader here treats a null like a missing value.
const Json* member(const Json& value, std::string_view key);

// A text stays as it is, numbers become their decimal text, booleans "true"/"false", null "";
// lists and maps their compact JSON text (jsonText, apart from the null).
std::string text(const Json& value);

// text() of the member, or `fallback` when it is missing.
std::string text(const Json& object, std::string_view key, std::string_view fallback = {});

// Strips white space (ASCII and Unicode spaces) from both ends, as a new text.
std::string trim(std::string_view text);

// A decimal integer (optional sign, surrounding white space); nothing else.
std::optional<std::int64_t> parseInt(std::string_view text);

// An integer member taken as is, any other value parsed from its text.
std::optional<std::int64_t> intValue(const Json& value);

// True only for the boolean true.
bool isTrue(const Json* value);
// True only for the boolean false: stored entries count as enabled unless switched off.
bool isFalse(const Json* value);

// Compact JSON text that never throws on malformed UTF-8 (replaced by U+FFFD).
std::string dumpCompact(const Json& value);

// Appends JSON text to a string, byte for byte what the library's dump writes with non-ASCII
// left unescaped and malformed UTF-8 replaced by U+FFFD: plain texts and integers directly,
// everything else through the library's own serializer.
class TextOut {
 public:
  explicit TextOut(std::string& out);
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  // A quoted text. `value`, when the caller has one, is the same text as a JSON value, which
  // spares a copy when the text needs escaping.
  void quoted(std::string_view text, const Json* value = nullptr) {
    if (isPlainJsonText(text)) {
      _out.push_back('"');
      _out.append(text);
      _out.push_back('"');
    } else {
      _escaped(text, value);
    }
  }
  void integer(std::int64_t value);
  void integer(std::uint64_t value);
  void boolean(bool value) { _out += value ? "true" : "false"; }
  // Writes a text, boolean, integer or null and answers true; answers false, writing nothing,
  // for floats, objects and arrays.
  bool simple(const Json& value) {
    switch (value.type()) {
      case Json::value_t::string:
        quoted(value.get_ref<const std::string&>(), &value);
        return true;
      case Json::value_t::null:
        _out += "null";
        return true;
      case Json::value_t::boolean:
        boolean(value.get<bool>());
        return true;
      case Json::value_t::number_integer:
        integer(value.get<std::int64_t>());
        return true;
      case Json::value_t::number_unsigned:
        integer(value.get<std::uint64_t>());
        return true;
      default:
        return false;
    }
  }
  // Without white space between tokens.
  void compact(const Json& value);
  // Laid out like dump(2): nested members two spaces deeper per level, the value's closing
  // bracket indented by `indent` spaces (the depth it stands at).
  void pretty(const Json& value, unsigned indent);

 private:
  void _escaped(std::string_view text, const Json* value);

  std::string& _out;
  nlohmann::detail::serializer<Json> _serializer;
};

// Ascending order of UTF-16 code units, which differs from byte order for characters beyond
// the Basic Multilingual Plane.
bool lessUtf16(std::string_view a, std::string_view b);

// Sorts the texts by lessUtf16. Long lists of texts that share a long start (the fingerprint's
// records all begin alike) are ordered mostly by the eight bytes after it.
void sortUtf16(std::vector<std::string_view>& texts);

}  // namespace client::json_text
