#include "client/services/singbox/json_text.h"

#include <charconv>

#include <glib.h>

namespace client::json_text {

const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  if (it == value.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return dumpCompact(value);
}

std::string text(const Json& object, std::string_view key, std::string_view fallback) {
  const Json* found = member(object, key);
  return found ? text(*found) : std::string(fallback);
}

std::string trim(std::string_view input) {
  const char* begin = input.data();
  const char* end = begin + input.size();
  // Leading spaces: advance over whole characters while they are spaces.
  while (begin < end) {
    gunichar c = g_utf8_get_char_validated(begin, end - begin);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !g_unichar_isspace(c)) break;
    begin = g_utf8_next_char(begin);
  }
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev) break;
    gunichar c = g_utf8_get_char_validated(prev, end - prev);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !g_unichar_isspace(c)) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::optional<std::int64_t> parseInt(std::string_view input) {
  std::string trimmed = trim(input);
  std::string_view digits = trimmed;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  auto value = static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

std::optional<std::int64_t> intValue(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return std::nullopt;
    return value.get<std::int64_t>();
  }
  if (value.is_null()) return std::nullopt;
  return parseInt(text(value));
}

bool isTrue(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

bool isFalse(const Json* value) { return value && value->is_boolean() && !value->get<bool>(); }

std::string dumpCompact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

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
  std::size_t i = 0, j = 0;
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

}  // namespace client::json_text
