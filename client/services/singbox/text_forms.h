#pragma once
// Text helpers for outside input: trimming as the node links expect it, UTF-8 checks, and
// decimal numbers read and written without regard to the process locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace client {

// Strips ASCII white space and the Unicode spaces a pasted subscription may carry (no-break
// space, ideographic space, byte-order mark...) from both ends.
std::string_view trimText(std::string_view text);

// Well-formed UTF-8 without NUL bytes: what every text kept in a node record must be, so that
// writing the record as JSON cannot throw.
bool isValidUtf8(std::string_view text);

// Number of code points in valid UTF-8 text.
std::size_t utf8Length(std::string_view text);

// The first `count` code points of valid UTF-8 text.
std::string_view utf8Prefix(std::string_view text, std::size_t count);

std::string formatInt(std::int64_t value);
// Shortest text that reads back as the same double, with ".0" on whole numbers.
std::string formatDouble(double value);

// A decimal integer with an optional sign, surrounding white space allowed; nothing else (no
// hexadecimal, no fraction, no overflow).
std::optional<std::int64_t> parseDecimalInt(std::string_view text);
// A decimal floating-point number, surrounding white space allowed.
std::optional<double> parseDecimalDouble(std::string_view text);

// The text form of a JSON value: texts as they are, numbers in decimal, booleans as true or
// false, null as "null", lists and maps as compact JSON.
std::string jsonText(const nlohmann::ordered_json& value);

std::string asciiLower(std::string_view text);

}  // namespace client
