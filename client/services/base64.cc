#include "client/services/base64.h"

#include <glib.h>

#include <array>
#include <cstdint>

namespace client {
namespace {

// For each of the four places in a group of four characters, each character's six bits shifted
// to that place (18, 12, 6 or 0 bits up), or kNotBase64 for characters outside the alphabet ("="
// included): a group is then four look-ups joined by "or", and one test tells whether any of its
// characters was not base64.
using Base64Place = std::array<std::uint32_t, 256>;
using Base64Tables = std::array<Base64Place, 4>;
constexpr std::uint32_t kNotBase64 = 0x80000000u;

constexpr Base64Tables base64Tables(bool urlSafeToo) {
  std::array<int, 256> values{};
  for (auto& v : values) v = -1;
  for (int i = 0; i < 26; ++i) {
    values['A' + i] = i;
    values['a' + i] = 26 + i;
  }
  for (int i = 0; i < 10; ++i) values['0' + i] = 52 + i;
  values['+'] = 62;
  values['/'] = 63;
  if (urlSafeToo) {
    values['-'] = 62;
    values['_'] = 63;
  }
  Base64Tables tables{};
  for (int place = 0; place < 4; ++place) {
    for (int c = 0; c < 256; ++c) {
      tables[place][c] = values[c] < 0 ? kNotBase64 : static_cast<std::uint32_t>(values[c]) << (18 - 6 * place);
    }
  }
  return tables;
}

constexpr Base64Tables kStandardTables = base64Tables(false);
constexpr Base64Tables kEitherAlphabetTables = base64Tables(true);

// Decodes the characters before the padding in one pass, checking each against the alphabet:
// none at the first one outside it. `chars` leaves 0, 2 or 3 characters after its last group of
// four (the caller has ruled out 1), which stand for 0, 1 or 2 bytes.
std::optional<std::string> decodeChars(std::string_view chars, const Base64Tables& tables) {
  std::string result(chars.size() / 4 * 3 + (chars.size() % 4 ? chars.size() % 4 - 1 : 0), '\0');
  auto* in = reinterpret_cast<const unsigned char*>(chars.data());
  auto* out = reinterpret_cast<unsigned char*>(result.data());
  const auto* const groupsEnd = in + chars.size() / 4 * 4;
  for (; in != groupsEnd; in += 4, out += 3) {
    const std::uint32_t v = tables[0][in[0]] | tables[1][in[1]] | tables[2][in[2]] | tables[3][in[3]];
    if (v & kNotBase64) return std::nullopt;
    out[0] = static_cast<unsigned char>(v >> 16);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v);
  }
  const std::size_t rest = chars.size() % 4;
  if (rest >= 2) {
    const std::uint32_t v = tables[0][in[0]] | tables[1][in[1]] | (rest == 3 ? tables[2][in[2]] : 0);
    if (v & kNotBase64) return std::nullopt;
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
  return decodeChars(text.substr(0, text.size() - padding), kStandardTables);
}

std::optional<std::string> base64DecodeEitherAlphabet(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  // The padding the text leaves out counts as written.
  const std::size_t missing = (4 - text.size() % 4) % 4;
  const std::size_t padding = trailingPadding(text);
  if (padding + missing > 2) return std::nullopt;
  return decodeChars(text.substr(0, text.size() - padding), kEitherAlphabetTables);
}

}  // namespace client
