#pragma once
// The lenient readers behind the panel records. The panel's JSON is loosely typed (a number
// may arrive as an integer, a real or a text), so every member goes through one of these and
// an unreadable value turns into none instead of an error.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace client::json_read {

// Raised by the two records whose members must have one JSON type when present.
struct ModelTypeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A whole-number text: surrounding white space, one optional sign, decimal digits or "0x" and
// hexadecimal digits. Out of the 64-bit range gives none.
std::optional<int64_t> parseInteger(std::string_view text);

// A decimal real text: optional sign, digits with optional fraction and exponent, surrounding
// white space allowed. Only finite results count.
std::optional<double> parseReal(std::string_view text);

// A real truncated toward zero, or none when it is not finite or does not fit 64 bits.
std::optional<int64_t> truncateReal(double value);

// A real rounded half away from zero into 64 bits, saturating at the ends (0 for NaN).
int64_t roundSaturating(double value);

// Lenient integer: integer as is, real truncated, text parsed, true 1 and false 0.
std::optional<int64_t> asInt(const nlohmann::json& value);

// Fen: like asInt, but a real within 1e-6 of a whole number is that number.
std::optional<int64_t> asFen(const nlohmann::json& value);

// Order amounts: like asFen, but true and false give none.
std::optional<int64_t> asAmount(const nlohmann::json& value);

// The usual text of a value: texts as they are, numbers and true/false written out, null "".
std::string textForm(const nlohmann::json& value);

// Fen from a value in yuan: its text form read as a real, times 100, rounded.
std::optional<int64_t> yuanToFen(const nlohmann::json& value);

// A number as it is, or any other present value's text form read as a number.
std::optional<double> asNumber(const nlohmann::json& value);

// A member that must be an integer when present: none for null, ModelTypeError (naming
// `what`) for any other type or an integer out of the 64-bit range.
std::optional<int64_t> strictInt(const nlohmann::json& value, const char* what);

// The one range rule for counts and amounts the panel sends: a value outside [lowest, highest]
// reads as missing, so that the screens show their fallback for a missing value instead of a
// negative traffic, a reset "-1 days" away or a balance of ninety quadrillion yuan.
std::optional<int64_t> inRange(std::optional<int64_t> value, int64_t lowest, int64_t highest);
// Bytes of traffic: an exbibyte is beyond any plan.
inline constexpr int64_t kMaxTrafficBytes = int64_t{1} << 60;
// Fen of a balance or price: ten billion yuan.
inline constexpr int64_t kMaxFen = 1'000'000'000'000;
// Days until a traffic reset: a yearly plan's at the most.
inline constexpr int64_t kMaxResetDays = 366;

// The member of an object, or null when the value is no object or lacks it.
const nlohmann::json& member(const nlohmann::json& object, const char* key);

}  // namespace client::json_read
