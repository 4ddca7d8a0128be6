/*
 * Turns loosely typed JSON values into integers, amounts, reals and texts. The integer readers
 * share one switch over the JSON type and differ in how they treat reals and booleans; the yuan
 * and number readers go through a value's text form and the real parser instead. Unreadable input
 * comes back as none, except in the strict reader, which throws. Member lookup yields null for a
 * missing key, so its result can go straight into the readers.
 */
#include "client/models/json_readers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace client::json_read {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Integers keep their decimal form; reals get the shortest text that reads back the same,
// with ".0" on whole values and a plain exponent, as the panel's own tooling writes them.
std::string realText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const double magnitude = std::fabs(value);
  // Plain digits are used from 1e-6 up to but not including 1e21, and for zero; this also bounds
  // the length, so the text fits the buffer.
  const bool fixed = magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21);
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value,
                                 fixed ? std::chars_format::fixed : std::chars_format::scientific);
  std::string text(buf, ec == std::errc() ? end : buf);
  if (fixed) {
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  // "1e+07" -> "1e+7", "1.5e-07" -> "1.5e-7"
  const auto e = text.find('e');
  if (e != std::string::npos && e + 2 < text.size()) {
    // Skips the "e" and its sign; the loop then drops leading zeros but leaves at least one
    // exponent digit.
    size_t digits = e + 2;
    while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  }
  return text;
}

}  // namespace

// Takes the text apart in order: blanks, sign, "0x" prefix, digits. So " -0x10 " gives -16, while
// "12.5", "0x" and "--5" give none.
std::optional<int64_t> parseInteger(std::string_view text) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  // Parse the magnitude unsigned so that the most negative value still reads.
  uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // Stopping before the end means trailing junk such as "12a", which voids the whole text instead
  // of reading as 12.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  constexpr uint64_t maxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (magnitude > maxPositive + 1) return std::nullopt;
    // The magnitude 2^63 has no positive int64_t form to negate, so the lowest value is returned
    // directly.
    return magnitude == maxPositive + 1 ? std::numeric_limits<int64_t>::min()
                                        : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > maxPositive) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

// Checks the whole shape by hand before converting, because from_chars alone would also accept
// words such as "inf" and "nan". ".5" and "5." pass; ".", "1e" and "0x10" do not.
std::optional<double> parseReal(std::string_view text) {
  text = trim(text);
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t numberStart = i;
  size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  // from_chars takes no leading '+' and is independent of the process locale.
  auto [ptr, ec] = std::from_chars(text.data() + numberStart, text.data() + text.size(), value);
  if (ptr != text.data() + text.size()) return std::nullopt;
  // Out of range (either way) is no amount anyone meant; it reads as none like any other junk.
  if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  // The conversion started after the sign, so a minus has to be applied here.
  if (numberStart == 1 && text[0] == '-') value = -value;
  return value;
}

std::optional<int64_t> truncateReal(double value) {
  // Casting a double that does not fit into an int64_t is undefined behaviour, so NaN, infinities
  // and values out of range are turned away before the cast.
  if (!std::isfinite(value)) return std::nullopt;
  const double t = std::trunc(value);
  // 2^63 is exact in double; anything at or beyond it does not fit.
  if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(t);
}

// Unlike truncateReal this has an answer for every input, so fee and discount sums can return a
// plain number. The bounds are tested before the cast, which would be undefined beyond them.
int64_t roundSaturating(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

namespace {

// Panels that keep prices in yuan send fen as yuan times 100 in floating point (1998.9999999 for
// ¥19.99): a real that close to a whole number is that number, any other real is truncated.
std::optional<int64_t> moneyFromReal(double value) {
  const double whole = std::round(value);
  // 1998.9999999 is 1e-7 away from 1999 and gives 1999; 1998.5 gives 1998. For an infinity the
  // difference is NaN, the comparison fails, and truncateReal returns none.
  return truncateReal(std::fabs(value - whole) <= 1e-6 ? whole : value);
}

// fromReal is applied to JSON reals only. A text goes through parseInteger whichever function is
// passed, so the number 12.5 can give 12 while the text "12.5" gives none.
std::optional<int64_t> readInteger(const nlohmann::json& value, std::optional<int64_t> (*fromReal)(double)) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::number_integer:
      return value.get<int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
      const auto u = value.get<uint64_t>();
      // The library stores large positive integers as unsigned; one above the signed maximum would
      // turn negative in the cast.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return static_cast<int64_t>(u);
    }
    case nlohmann::json::value_t::number_float:
      return fromReal(value.get<double>());
    case nlohmann::json::value_t::string:
      return parseInteger(value.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<int64_t> asAmount(const nlohmann::json& value) {
  // Without this, readInteger would turn true into an amount of 1 fen.
  if (value.is_boolean()) return std::nullopt;
  return readInteger(value, moneyFromReal);
}

std::optional<int64_t> asInt(const nlohmann::json& value) { return readInteger(value, truncateReal); }

std::optional<int64_t> asFen(const nlohmann::json& value) { return readInteger(value, moneyFromReal); }

std::string textForm(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return {};
    case nlohmann::json::value_t::string:
      return value.get<std::string>();
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      return realText(value.get<double>());
    default:
      // Objects and lists have no usual text; their JSON text is the least surprising stand-in.
      return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

// Going through the text form lets 19.99 and "19.99" read alike. True, an empty text or a list has
// no real in its text and gives none.
std::optional<int64_t> yuanToFen(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  const auto yuan = parseReal(textForm(value));
  if (!yuan) return std::nullopt;
  // 19.99 times 100 can land just below 1999 in floating point; rounding first keeps truncateReal
  // from cutting it to 1998.
  const double fen = std::round(*yuan * 100.0);
  return truncateReal(fen);
}

std::optional<double> asNumber(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_null()) return std::nullopt;
  return parseReal(textForm(value));
}

std::optional<int64_t> strictInt(const nlohmann::json& value, const char* what) {
  if (value.is_null()) return std::nullopt;
  // Only JSON integers get this far: 5.0, "5" and true all throw, and so does an unsigned value
  // too large for asAmount.
  const auto read = value.is_number_integer() ? asAmount(value) : std::nullopt;
  if (!read) throw ModelTypeError(std::string(what) + " is not an integer");
  return read;
}

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  // One shared null serves every miss, so a reference can be returned without a copy. On a hit the
  // reference points into the object, which must outlive it.
  static const nlohmann::json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it == object.end() ? none : *it;
}

std::optional<int64_t> inRange(std::optional<int64_t> value, int64_t lowest, int64_t highest) {
  if (!value || *value < lowest || *value > highest) return std::nullopt;
  return value;
}

}  // namespace client::json_read
