#include "client/services/utf8.h"

#include <glib.h>

#include <cstdint>
#include <cstring>

namespace client {
namespace {
// Length of the well-formed character at the front of text, or 0 when it is malformed.
size_t validCharLength(std::string_view text) {
  if (text[0] == '\0') return 1;
  gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return 0;
  return static_cast<size_t>(g_utf8_next_char(text.data()) - text.data());
}
}  // namespace

bool isUtf8(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    // ASCII runs, most of every link and record, eight bytes at a time.
    std::uint64_t word;
    while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ull) == 0)) p += 8;
    while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
    if (p == end) break;
    size_t n = validCharLength(std::string_view(p, static_cast<size_t>(end - p)));
    if (n == 0) return false;
    p += n;
  }
  return true;
}

namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Whether any of the eight bytes is below n (n at most 0x80).
constexpr bool anyByteBelow(std::uint64_t word, std::uint64_t n) {
  return ((word - kEveryByte * n) & ~word & kHighBits) != 0;
}

constexpr bool anyByteIs(std::uint64_t word, std::uint64_t c) { return anyByteBelow(word ^ (kEveryByte * c), 1); }

// Eight ASCII bytes that a JSON writer leaves as they are: no control, quote or backslash.
constexpr bool plainAsciiWord(std::uint64_t word) {
  return (word & kHighBits) == 0 && !anyByteBelow(word, 0x20) && !anyByteIs(word, '"') && !anyByteIs(word, '\\');
}

}  // namespace

bool isPlainJsonText(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // Names, hosts and keys are mostly ASCII: eight bytes at a time, byte by byte from the
    // first word that is not plain ASCII.
    std::uint64_t word;
    while (end - p >= 8 && (std::memcpy(&word, p, 8), plainAsciiWord(word))) p += 8;
    if (p == end) break;
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') return false;
      ++p;
      continue;
    }
    size_t n = validCharLength(std::string_view(p, static_cast<size_t>(end - p)));
    if (n == 0) return false;
    p += n;
  }
  return true;
}

bool copyPlainJsonText(std::string_view text, char* to) {
  const char* from = text.data();
  const std::size_t n = text.size();
  std::uint64_t word;
  if (n >= 8) {
    std::size_t at = 0;
    for (; at + 8 < n; at += 8) {
      std::memcpy(&word, from + at, 8);
      if (!plainAsciiWord(word)) break;
      std::memcpy(to + at, &word, 8);
    }
    if (at + 8 >= n) {
      // The last eight bytes, overlapping the word before when the length is no multiple of 8.
      std::memcpy(&word, from + n - 8, 8);
      if (plainAsciiWord(word)) {
        std::memcpy(to + n - 8, &word, 8);
        return true;
      }
    }
  } else {
    bool plain = true;
    for (std::size_t i = 0; i < n; ++i) {
      auto c = static_cast<unsigned char>(from[i]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
        plain = false;
        break;
      }
      to[i] = from[i];
    }
    if (plain) return true;
  }
  // Past ASCII: the whole check, and a plain copy.
  std::memcpy(to, from, n);
  return isPlainJsonText(text);
}

bool isBlank(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (!g_unichar_isspace(g_utf8_get_char(p))) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

std::string toLowerUtf8(std::string_view text) {
  char* lowered = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out(lowered);
  g_free(lowered);
  return out;
}

std::string toUtf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    size_t n = validCharLength(bytes);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      n = 1;
    } else {
      out.append(bytes.data(), n);
    }
    bytes.remove_prefix(n);
  }
  return out;
}

}  // namespace client
