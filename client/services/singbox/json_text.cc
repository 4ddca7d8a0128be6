#include "client/services/singbox/json_text.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "client/services/singbox/text_forms.h"

namespace client::json_text {

const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  // The members in order, as the object's own find would go, without its calls per key.
  for (const auto& [name, found] : value.get_ref<const Json::object_t&>()) {
    if (sameShortText(name, key)) return found.is_null() ? nullptr : &found;
  }
  return nullptr;
}

std::string text(const Json& value) {
  return value.is_null() ? std::string() : jsonText(value);
}

std::string text(const Json& object, std::string_view key, std::string_view fallback) {
  const Json* found = member(object, key);
  return found ? text(*found) : std::string(fallback);
}

std::string trim(std::string_view input) { return std::string(trimText(input)); }

std::optional<std::int64_t> parseInt(std::string_view input) { return parseDecimalInt(input); }

std::optional<std::int64_t> intValue(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return std::nullopt;
    return value.get<std::int64_t>();
  }
  if (value.is_null()) return std::nullopt;
  return parseDecimalInt(text(value));
}

bool isTrue(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

bool isFalse(const Json* value) { return value && value->is_boolean() && !value->get<bool>(); }

std::string dumpCompact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

TextOut::TextOut(std::string& out)
    : _out(out), _serializer(nlohmann::detail::output_adapter<char, std::string>(out), ' ', Json::error_handler_t::replace) {}

void TextOut::_escaped(std::string_view text, const Json* value) {
  if (value) {
    _serializer.dump(*value, false, false, 0);
  } else {
    _serializer.dump(Json(std::string(text)), false, false, 0);
  }
}

namespace {

void appendDecimal(std::string& out, auto value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

}  // namespace

void TextOut::integer(std::int64_t value) { appendDecimal(_out, value); }

void TextOut::integer(std::uint64_t value) { appendDecimal(_out, value); }

void TextOut::compact(const Json& value) { _serializer.dump(value, false, false, 0); }

void TextOut::pretty(const Json& value, unsigned indent) { _serializer.dump(value, true, false, 2, indent); }

namespace {

// Decodes one code point; malformed bytes count as U+FFFD so the order stays total.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  gunichar c = g_utf8_get_char_validated(s.data() + i, s.size() - i);
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
    ++i;
    return 0xFFFD;
  }
  i = g_utf8_next_char(s.data() + i) - s.data();
  return c;
}

// The first UTF-16 code unit decides between a surrogate pair and a unit above U+D7FF.
std::uint32_t firstUnit(char32_t c) { return c >= 0x10000 ? 0xD800 + ((c - 0x10000) >> 10) : c; }

}  // namespace

bool lessUtf16(std::string_view a, std::string_view b) {
  // Up to the first differing byte both texts decode alike. Where the bytes there are ASCII, or
  // one text ends after an ASCII character, byte order is UTF-16 order; an ASCII byte is never
  // part of a longer sequence, valid or not, so the code-point walk may start after the last one.
  // Sorted texts share long prefixes: compare them eight bytes at a time.
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t at = 0;
  for (std::uint64_t wa, wb; at + 8 <= shorter; at += 8) {
    std::memcpy(&wa, a.data() + at, 8);
    std::memcpy(&wb, b.data() + at, 8);
    if (wa != wb) break;
  }
  while (at < shorter && a[at] == b[at]) ++at;
  const auto ma = a.begin() + static_cast<std::ptrdiff_t>(at);
  const auto mb = b.begin() + static_cast<std::ptrdiff_t>(at);
  auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  const bool aEnds = ma == a.end(), bEnds = mb == b.end();
  if (aEnds && bEnds) return false;
  if (!aEnds && !bEnds && ascii(*ma) && ascii(*mb)) return static_cast<unsigned char>(*ma) < static_cast<unsigned char>(*mb);
  if ((aEnds || bEnds) && (at == 0 || ascii(a[at - 1]))) return aEnds;
  std::size_t from = at;
  while (from > 0 && !ascii(a[from - 1])) --from;
  std::size_t i = from, j = from;
  while (i < a.size() && j < b.size()) {
    char32_t ca = nextCodePoint(a, i);
    char32_t cb = nextCodePoint(b, j);
    if (ca == cb) continue;
    std::uint32_t ua = firstUnit(ca), ub = firstUnit(cb);
    if (ua != ub) return ua < ub;
    return ca < cb;  // both beyond the plane with the same high surrogate
  }
  return i >= a.size() && j < b.size();
}

namespace {

// Eight bytes of the text from `at` on, the first the most significant; zeros past its end.
std::uint64_t prefixKey(std::string_view text, std::size_t at) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    key <<= 8;
    if (at + i < text.size()) key |= static_cast<unsigned char>(text[at + i]);
  }
  return key;
}

}  // namespace

void sortUtf16(std::vector<std::string_view>& texts) {
  if (texts.size() < 2) return;
  // Every text agrees with the first up to `shared` bytes, so two texts first differ at or
  // after it: where their eight bytes from there differ, the first differing byte is where the
  // texts part, and when it is ASCII in both (and neither text has ended) it alone decides.
  std::size_t shared = texts[0].size();
  for (const auto& text : texts) {
    std::size_t n = 0;
    const std::size_t limit = std::min(shared, text.size());
    while (n < limit && text[n] == texts[0][n]) ++n;
    shared = n;
  }
  struct Keyed {
    std::uint64_t key;
    std::string_view text;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(texts.size());
  for (const auto& text : texts) keyed.push_back({prefixKey(text, shared), text});
  std::sort(keyed.begin(), keyed.end(), [shared](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) {
      const int byte = __builtin_clzll(a.key ^ b.key) / 8;
      const auto ca = static_cast<unsigned>(a.key >> (56 - 8 * byte)) & 0xFF;
      const auto cb = static_cast<unsigned>(b.key >> (56 - 8 * byte)) & 0xFF;
      const std::size_t at = shared + static_cast<std::size_t>(byte);
      if (ca < 0x80 && cb < 0x80 && at < a.text.size() && at < b.text.size()) return ca < cb;
    }
    return lessUtf16(a.text, b.text);
  });
  for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = keyed[i].text;
}

}  // namespace client::json_text
