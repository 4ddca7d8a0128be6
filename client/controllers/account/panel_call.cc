/*
 * Turns unix seconds into local date and time text for the account pages, with or without the year
 * as the caller chooses.
 */
#include "client/controllers/account/panel_call.h"

#include <cstdio>
#include <ctime>

namespace client {

std::string localTime(int64_t unixSeconds, bool withYear) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return "";
  char buf[48];
  if (withYear) {
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min);
  } else {
    std::snprintf(buf, sizeof buf, "%02d-%02d %02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min);
  }
  return buf;
}

}  // namespace client
