#pragma once
// Text checks for outside input that the node links need beyond the shared JSON readers.
#include <cstdint>
#include <cstring>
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

// Whether two short texts (keys, parameter names) are the same: eight bytes at a time, the
// last word overlapping, where a call to memcmp would cost more than the comparison.
inline bool sameShortText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  auto word = [](const char* at, auto& out) { std::memcpy(&out, at, sizeof out); };
  if (n >= 8) {
    std::uint64_t u, v;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      word(x + i, u);
      word(y + i, v);
      if (u != v) return false;
    }
    word(x + n - 8, u);
    word(y + n - 8, v);
    return u == v;
  }
  if (n >= 4) {
    std::uint32_t u, v, s, t;
    word(x, u);
    word(y, v);
    word(x + n - 4, s);
    word(y + n - 4, t);
    return u == v && s == t;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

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
