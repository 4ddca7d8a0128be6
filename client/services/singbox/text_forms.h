#pragma once
// Text checks for outside input that the node links need beyond the shared JSON readers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace client {

// Strips white space from both ends, including what a pasted subscription may carry beyond
// ASCII: no-break and ideographic spaces, the next-line character and the byte-order mark.
std::string_view trimText(std::string_view text);
// Byte length of the white-space character (as trimText counts them) at the start or at the
// end of text, 0 when there is none there.
std::size_t leadingSpace(std::string_view text);
std::size_t trailingSpace(std::string_view text);

// Well-formed UTF-8 without NUL bytes: what every text kept in a node record must be, so that
// writing the record as JSON cannot throw and a name reaches the screens whole.
bool isValidUtf8(std::string_view text);

// While one lives on this thread, isValidUtf8 answers at once for every piece of the text it
// checked, when the whole passed: a subscription is checked once rather than again for each
// line, link and name cut from it. The text must not change meanwhile.
class ValidUtf8Scope {
 public:
  explicit ValidUtf8Scope(std::string_view text);
  // For a text that has just passed isValidUtf8 (a decoder's result): not checked again.
  struct AlreadyChecked {};
  ValidUtf8Scope(std::string_view text, AlreadyChecked);
  ~ValidUtf8Scope();
  ValidUtf8Scope(const ValidUtf8Scope&) = delete;
  ValidUtf8Scope& operator=(const ValidUtf8Scope&) = delete;

  bool valid() const { return _valid; }

 private:
  bool _valid;
  std::string_view _outer;
};

// Number of code points in valid UTF-8 text.
std::size_t utf8Length(std::string_view text);
// The first `count` code points of valid UTF-8 text (all of it when shorter).
std::string_view utf8Prefix(std::string_view text, std::size_t count);

// Numbers read and written without regard to the process locale (the configuration builder
// and the node tags read them too).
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
