/*
 * Trims, checks, measures and converts text from outside without consulting the process locale.
 * trimText repeats leadingSpace and trailingSpace until neither finds anything, and both number
 * parsers start with it. isValidUtf8 and ValidUtf8Scope share one view per thread: a scope sets
 * it, the check consults it, and the destructor puts the previous one back, so scopes must end in
 * reverse order on the thread that made them.
 */
#include "client/services/singbox/text_forms.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "client/services/utf8.h"

namespace client {

std::size_t leadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  auto c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // Every other white-space character starts with one of these bytes; links are mostly ASCII.
  if (c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3 && c != 0xEF) return 0;
  // substr stops at the end of the text, so a text shorter than the sequence just compares
  // unequal.
  auto at = [&](std::string_view seq) { return text.substr(0, seq.size()) == seq ? seq.size() : 0; };
  static const std::string_view kSpaces[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
      "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};
  for (auto seq : kSpaces) {
    if (auto n = at(seq)) return n;
  }
  // U+2000 to U+200A
  if (text.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(text[1]) == 0x80 &&
      static_cast<unsigned char>(text[2]) >= 0x80 && static_cast<unsigned char>(text[2]) <= 0x8A)
    return 3;
  return 0;
}

std::size_t trailingSpace(std::string_view text) {
  if (text.empty()) return 0;
  // An ASCII byte ends no longer character.
  if (static_cast<unsigned char>(text.back()) < 0x80) return leadingSpace(text.substr(text.size() - 1));
  // A white-space character is at most three bytes long.
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    // The tail grows from the end until it is exactly one white-space character. For "a" followed
    // by C2 A0, the tail A0 gives 0 and the tail C2 A0 gives 2, so 2 is returned.
    auto tail = text.substr(text.size() - n);
    if (leadingSpace(tail) == n) return n;
  }
  return 0;
}

std::string_view trimText(std::string_view text) {
  while (auto n = leadingSpace(text)) text.remove_prefix(n);
  while (auto n = trailingSpace(text)) text.remove_suffix(n);
  // This is a view into the caller's bytes, not a copy, so isValidUtf8 still recognises it as a
  // piece of a checked text.
  return text;
}

namespace {

// Empty while no scope has a valid text, and within() matches nothing against an empty view.
thread_local std::string_view checkedText;

// Position decides, not content: an equal text copied elsewhere is checked afresh. The addresses
// are compared as integers because ordering pointers into unrelated buffers is unspecified.
bool within(std::string_view piece, std::string_view whole) {
  auto at = reinterpret_cast<std::uintptr_t>(piece.data());
  auto from = reinterpret_cast<std::uintptr_t>(whole.data());
  return !whole.empty() && at >= from && at + piece.size() <= from + whole.size();
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  if (within(text, checkedText)) return true;
  // NUL is well-formed UTF-8, so it needs a search of its own.
  return text.find('\0') == std::string_view::npos && isUtf8(text);
}

// The outer view is saved before the body replaces it. A text that fails leaves the outer one in
// force.
ValidUtf8Scope::ValidUtf8Scope(std::string_view text) : _valid(isValidUtf8(text)), _outer(checkedText) {
  if (_valid) checkedText = text;
}

ValidUtf8Scope::ValidUtf8Scope(std::string_view text, AlreadyChecked) : _valid(true), _outer(checkedText) {
  checkedText = text;
}

ValidUtf8Scope::~ValidUtf8Scope() { checkedText = _outer; }

std::size_t utf8Length(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    // Continuation bytes have the form 10xxxxxx; counting all others counts each code point once,
    // at its first byte.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string_view utf8Prefix(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // The cut falls where the next code point starts, so the last one kept is whole: "aéb" with
      // count 2 is cut at byte 3 and gives "aé".
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

std::string formatInt(std::int64_t value) {
  // The longest value, the lowest 64-bit integer, takes 20 characters. to_chars writes no
  // terminator, so the length comes from res.ptr.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string formatDouble(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, res.ptr);
  // 2.0 is written as "2" and gets ".0", so it still reads as a floating-point number; a text with
  // an exponent stays as it is.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::optional<std::int64_t> parseDecimalInt(std::string_view text) {
  text = trimText(text);
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    // from_chars accepts a minus but no plus, so the plus is removed by hand; without this test
    // "+-5" would read as -5.
    if (!text.empty() && text[0] == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // The error code catches overflow and the end position catches leftovers: "12.5" stops at the
  // point and gives none.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parseDecimalDouble(std::string_view text) {
  text = trimText(text);
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  // Fractions and exponents are accepted, so "1e3" gives 1000.
  auto res = std::from_chars(text.data(), text.data() + text.size(), value,
                             std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string jsonText(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::string:
      return value.get_ref<const std::string&>();
    case nlohmann::ordered_json::value_t::null:
      return "null";
    case nlohmann::ordered_json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case nlohmann::ordered_json::value_t::number_integer:
      return formatInt(value.get<std::int64_t>());
    case nlohmann::ordered_json::value_t::number_unsigned:
      // Unsigned values have their own case because those above the signed 64-bit maximum would
      // turn negative in formatInt.
      return std::to_string(value.get<std::uint64_t>());
    case nlohmann::ordered_json::value_t::number_float:
      return formatDouble(value.get<double>());
    default:
      // With the replace handler, invalid UTF-8 inside a list or map becomes a replacement
      // character; the default handler would throw.
      return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    // Bytes outside A to Z stay untouched, so multi-byte characters survive.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace client
