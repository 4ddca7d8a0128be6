#pragma once
#include <optional>
#include <string>

#include "platform/async/shared.h"
#include "platform/async/task.h"

namespace client {

// What start-up needs of the panel client and the engine control. The real one forwards to
// those services; tests give fakes, so that every start-up decision runs without them.
class StartupServices {
 public:
  virtual ~StartupServices() = default;

  // The stored sign-in token, or none.
  virtual async::Task<std::optional<std::string>> getAuthToken() = 0;
  // True when a cached API route was restored and made active; never fails.
  virtual async::Task<bool> restoreApiRoute() = 0;
  // A forced route search: the active base URL, or none when no route answers.
  virtual async::Task<std::optional<std::string>> initApi() = 0;
  // Starts a background re-check of the route; its result is not used here.
  virtual void revalidateApiRoute() = 0;
  virtual std::optional<std::string> activeApiBase() const = 0;
  virtual bool offlineMode() const = 0;

  virtual async::Task<void> clearSystemProxy() = 0;
  virtual async::Task<void> logLastExitReport() = 0;
  virtual async::Task<void> stopCore() = 0;
  virtual async::Task<bool> isCoreRunning() = 0;
  virtual async::Task<void> ensureCoreBinaryFromAssets() = 0;
  // Core starts wait until `cleared` has ended (the look for a core left by an earlier run,
  // which start-up does after the first screen); nothing to hold by default.
  virtual void holdCoreStartsUntil(async::Shared<void> cleared);
  virtual async::Task<void> shutdownCoreForExit() = 0;

  // Platform hooks that have nothing to do on this desktop.
  virtual async::Task<void> trayInit();
  virtual async::Task<void> supportReset();
};

}  // namespace client
