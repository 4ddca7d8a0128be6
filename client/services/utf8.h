#pragma once
// UTF-8 checks that, unlike GLib's, accept NUL bytes as the characters they are.
#include <string>
#include <string_view>

namespace client {

bool isUtf8(std::string_view bytes);

// Well-formed UTF-8 without control characters below U+0020, quotes or backslashes: a JSON
// writer that leaves non-ASCII characters unescaped puts it between quotes as it stands.
bool isPlainJsonText(std::string_view text);

// Copies the text to `to` (room for text.size() bytes) and answers isPlainJsonText(text): for
// a writer that would check the text and then copy it, one pass over ASCII texts instead of two.
// What `to` holds is of no use when it answers false.
bool copyPlainJsonText(std::string_view text, char* to);

// True when the text holds nothing but white space (Unicode's definition); valid UTF-8 only.
bool isBlank(std::string_view text);

// Unicode lower case of valid UTF-8 text, independent of the process locale.
std::string toLowerUtf8(std::string_view text);

// The bytes with every malformed byte replaced by U+FFFD.
std::string toUtf8Lossy(std::string_view bytes);

}  // namespace client
