#include "client/services/base64.h"

#include <glib.h>

#include <array>
#include <cstdint>

namespace client {
namespace {

using Base64Values = std::array<std::int8_t, 256>;

// Each character's six bits, -1 for characters outside the alphabet ("=" included).
constexpr Base64Values base64Values(bool urlSafeToo) {
  Base64Values values{};
  for (auto& v : values) v = -1;
  for (int i = 0; i < 26; ++i) {
    values['A' + i] = static_cast<std::int8_t>(i);
    values['a' + i] = static_cast<std::int8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<std::int8_t>(52 + i);
  values['+'] = 62;
  values['/'] = 63;
  if (urlSafeToo) {
    values['-'] = 62;
    values['_'] = 63;
  }
  return values;
}

constexpr Base64Values kStandardValues = base64Values(false);
constexpr Base64Values kEitherAlphabetValues = base64Values(true);

// Decodes the characters before the padding in one pass, checking each against the alphabet:
// none at the first one outside it. `chars` leaves 0, 2 or 3 characters after its last group of
// four (the caller has ruled out 1), which stand for 0, 1 or 2 bytes.
std::optional<std::string> decodeChars(std::string_view chars, const Base64Values& values) {
  std::string result(chars.size() / 4 * 3 + (chars.size() % 4 ? chars.size() % 4 - 1 : 0), '\0');
  auto* in = reinterpret_cast<const unsigned char*>(chars.data());
  auto* out = reinterpret_cast<unsigned char*>(result.data());
  const auto* const groupsEnd = in + chars.size() / 4 * 4;
  for (; in != groupsEnd; in += 4, out += 3) {
    int a = values[in[0]], b = values[in[1]], c = values[in[2]], d = values[in[3]];
    if ((a | b | c | d) < 0) return std::nullopt;
    std::uint32_t v = (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                      (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
    out[0] = static_cast<unsigned char>(v >> 16);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v);
  }
  const std::size_t rest = chars.size() % 4;
  if (rest >= 2) {
    int a = values[in[0]], b = values[in[1]], c = rest == 3 ? values[in[2]] : 0;
    if ((a | b | c) < 0) return std::nullopt;
    std::uint32_t v = (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                      (static_cast<std::uint32_t>(c) << 6);
    out[0] = static_cast<unsigned char>(v >> 16);
    if (rest == 3) out[1] = static_cast<unsigned char>(v >> 8);
  }
  return result;
}

std::size_t trailingPadding(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[text.size() - 1 - n] == '=') ++n;
  return n;
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string result(encoded);
  g_free(encoded);
  return result;
}

std::optional<std::string> base64DecodeStrict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two "=" end a group; a third is a character outside the alphabet.
  const std::size_t padding = trailingPadding(text);
  if (padding > 2) return std::nullopt;
  return decodeChars(text.substr(0, text.size() - padding), kStandardValues);
}

std::optional<std::string> base64DecodeEitherAlphabet(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  // The padding the text leaves out counts as written.
  const std::size_t missing = (4 - text.size() % 4) % 4;
  const std::size_t padding = trailingPadding(text);
  if (padding + missing > 2) return std::nullopt;
  return decodeChars(text.substr(0, text.size() - padding), kEitherAlphabetValues);
}

}  // namespace client
