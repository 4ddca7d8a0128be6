#pragma once
#include <cstdint>
#include <string>

namespace client {

// A byte count for people: divided by 1024 up to four times, two decimals, a blank and the
// unit ("1.50 KB"); independent of the process locale.
std::string formatTraffic(int64_t bytes);
// The text of the two counts together, as large as the sum is, even past 64 bits.
std::string formatTrafficSum(int64_t first, int64_t second);

}  // namespace client
