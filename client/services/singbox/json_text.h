#pragma once
// Small readers for loosely typed JSON values: node records, stored user entries and link
// options all mix texts, numbers and booleans for the same member.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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

// Ascending order of UTF-16 code units, which differs from byte order for characters beyond
// the Basic Multilingual Plane.
bool lessUtf16(std::string_view a, std::string_view b);

// Sorts the texts by lessUtf16. Long lists of texts that share a long start (the fingerprint's
// records all begin alike) are ordered mostly by the eight bytes after it.
void sortUtf16(std::vector<std::string_view>& texts);

}  // namespace client::json_text
