#pragma once
#include <cstdint>
#include <string>

namespace client {

// Money on the order, invitation and settings pages: "¥" and the fen amount in yuan with
// exactly two decimals ("¥123.45", "¥0.05", "¥-1.20"); independent of the process locale.
std::string formatYuan(int64_t fen);

}  // namespace client
