#pragma once
// The log buffer of a test executable, filled by the logger from before the first test to the
// end, as main has it fill its context's buffer in the program. Tests read and clear it.
#include "client/services/app_logger.h"
#include "client/services/log_buffer.h"

namespace test_log {

inline client::LogBuffer& buffer() {
  static client::LogBuffer log;
  static client::AppLogger::KeepIn kept(log);
  return log;
}

// Made before main, so that a record logged before a test first looks is not missed.
inline client::LogBuffer& filledFromTheStart = buffer();

}  // namespace test_log
