#pragma once
// Text checks for outside input that the node links need beyond the shared JSON readers.
#include <string>
#include <string_view>

namespace client {

// Strips white space from both ends, including what a pasted subscription may carry beyond
// ASCII: no-break and ideographic spaces, the next-line character and the byte-order mark.
std::string_view trimText(std::string_view text);

// Well-formed UTF-8 without NUL bytes: what every text kept in a node record must be, so that
// writing the record as JSON cannot throw and a name reaches the screens whole.
bool isValidUtf8(std::string_view text);

// Number of code points in valid UTF-8 text.
std::size_t utf8Length(std::string_view text);
// The first `count` code points of valid UTF-8 text (all of it when shorter).
std::string_view utf8Prefix(std::string_view text, std::size_t count);

std::string asciiLower(std::string_view text);

}  // namespace client
