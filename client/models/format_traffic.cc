#include "client/models/format_traffic.h"

#include <charconv>
#include <cmath>

namespace client {
namespace {

// Two decimals, a tie rounded away from zero on the exact value of the double (as the panel's
// web pages show it), where printf-style formatting would round ties to even.
std::string twoDecimals(double value) {
  const bool negative = std::signbit(value) && value != 0.0;
  const double magnitude = std::fabs(value);
  // A double's exact decimal expansion; at most 52 fraction digits are non-zero for the values
  // seen here, and more digits never change the first three.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, 60);
  if (ec != std::errc()) return "0.00";
  std::string exact(buf, end);
  const auto dot = exact.find('.');
  std::string digits = exact.substr(0, dot) + exact.substr(dot + 1, 2);
  const bool roundUp = exact[dot + 3] >= '5';
  if (roundUp) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) digits.insert(digits.begin(), '1');
    else ++digits[i];
  }
  std::string text = digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
  return negative && text != "0.00" ? "-" + text : text;
}

std::string trafficText(double value) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  return twoDecimals(value) + " " + kUnits[unit];
}

}  // namespace

std::string formatTraffic(int64_t bytes) { return trafficText(static_cast<double>(bytes)); }

// Summed as reals, as the usage share does: two counts near the top of 64 bits would wrap.
std::string formatTrafficSum(int64_t first, int64_t second) {
  return trafficText(static_cast<double>(first) + static_cast<double>(second));
}

}  // namespace client
