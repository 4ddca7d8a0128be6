#pragma once
// Small helpers the home controller's files share.
#include <optional>
#include <string>

#include "client/models/subscribe_data.h"
#include "client/services/app_logger.h"
#include "platform/async/attempt.h"
#include "platform/async/task.h"

namespace client::home {

// Runs a step whose failure does not matter to the caller (cancellation still passes).
inline async::Task<void> ignoringFailure(async::Task<void> step) {
  auto outcome = co_await async::attempt(std::move(step));
  (void)outcome;
}

// Runs a step whose failure is only worth a warning (a full disk under a preference write), not
// an uncaught failure of the page's background work.
inline async::Task<void> warningOnFailure(async::Task<void> step, std::string what) {
  auto outcome = co_await async::attempt(std::move(step));
  if (!outcome) appLogger.w(what + outcome.describe());
}

// Why a plan can carry no traffic (expired, or its traffic used up); none while it can.
std::optional<std::string> unusableHint(const SubscribeData& subscribe);

// Holds a flag of the page's state up while a step runs, however the step ends (a cancelled one
// included).
class Busy {
 public:
  explicit Busy(bool& flag) : _flag(flag) { _flag = true; }
  ~Busy() { _flag = false; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  bool& _flag;
};

inline std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace client::home
