#include "client/models/format_money.h"

#include <cstdio>

namespace client {

std::string formatYuan(int64_t fen) {
  const bool negative = fen < 0;
  // Unsigned, so that the smallest 64-bit amount has a magnitude too.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(fen) : static_cast<uint64_t>(fen);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negative ? "-" : "", static_cast<unsigned long long>(magnitude / 100),
                static_cast<unsigned long long>(magnitude % 100));
  return std::string("\u00A5") + buf;
}

}  // namespace client
