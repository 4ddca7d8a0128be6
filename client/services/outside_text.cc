/*
 * Scans bytes for control and bidirectional formatting characters and either escapes or drops
 * them. Both public functions share rewrite, which asks unsafeAt at each position and passes the
 * code point found to the given replacement; they differ only in that replacement.
 */
#include "client/services/outside_text.h"

#include <cstdint>
#include <cstdio>

namespace client {
namespace {

// The length of the character at `i` when it is one to escape or remove, else 0; `code`
// receives its code point.
std::size_t unsafeAt(std::string_view text, std::size_t i, std::uint32_t& code) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x20 || byte == 0x7F) {
    code = byte;
    return 1;
  }
  // C1 controls: U+0080..U+009F, C2 80..C2 9F.
  if (byte == 0xC2 && i + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9F) {
      // For lead byte C2 the second byte equals the code point: C2 85 is U+0085.
      code = next;
      return 2;
    }
  }
  // U+202A..U+202E (E2 80 AA..AE) and U+2066..U+2069 (E2 81 A6..A9).
  if (byte == 0xE2 && i + 2 < text.size()) {
    const auto second = static_cast<unsigned char>(text[i + 1]);
    const auto third = static_cast<unsigned char>(text[i + 2]);
    if ((second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
      // E2 80 AE gives 0x2000 + 0 + 0x2E = U+202E, and E2 81 A6 gives 0x2000 + 0x40 + 0x26 =
      // U+2066.
      code = 0x2000 + (second - 0x80) * 0x40 + (third - 0x80);
      return 3;
    }
  }
  return 0;
}

std::string escaped(std::uint32_t code) {
  switch (code) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
  }
  char buf[16];
  if (code < 0x100) {
    std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(code));
  } else {
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(code));
  }
  return buf;
}

template <class Replace>
std::string rewrite(std::string_view text, Replace replace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t code = 0;
    if (const std::size_t length = unsafeAt(text, i, code)) {
      out += replace(code);
      i += length;
    } else {
      // Other characters are copied byte by byte. No match starts with a continuation byte (80 to
      // BF), so valid multi-byte characters stay whole.
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

std::string forLog(std::string_view text) { return rewrite(text, escaped); }

std::string forDisplay(std::string_view text) {
  return rewrite(text, [](std::uint32_t) { return std::string(); });
}

}  // namespace client
