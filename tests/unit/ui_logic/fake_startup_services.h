/*
 * Plays the services behind StartupController without a network, a core process or system
 * settings. A test sets the plain fields, before a call or between calls, and the methods read
 * them when they run. Delays go through async::sleep, so a virtual clock drives them, and the
 * counters show how often a step was begun.
 */
#pragma once
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "client/controllers/startup_services.h"
#include "platform/async/shared.h"
#include "platform/async/time.h"

namespace client {

// Answers and delays chosen by each test; counts every call.
class FakeServices : public StartupServices {
 public:
  std::optional<std::string> token;
  bool routeRestored = false;
  std::optional<std::string> base;  // the active API base
  bool offline = false;
  std::optional<std::string> searchFinds;
  std::chrono::milliseconds searchTakes{0}, proxyResetTakes{0}, stopTakes{0};
  bool exitReportFails = false, proxyResetFails = false;
  bool coreRunning = false;
  bool coreNeverStops = false;  // at exit

  int searches = 0, revalidations = 0, exitReports = 0, stops = 0, proxyResets = 0,
      shutdowns = 0, holds = 0;
  // What core starts were last told to wait for.
  async::Shared<void> startHold;

  async::Task<std::optional<std::string>> getAuthToken() override { co_return token; }
  async::Task<bool> restoreApiRoute() override { co_return routeRestored; }
  async::Task<std::optional<std::string>> initApi() override {
    // Counted on entry, so a search that is still sleeping already shows in the counter.
    ++searches;
    if (searchTakes.count()) co_await async::sleep(searchTakes);
    // A search that finds nothing leaves an earlier base in place.
    if (searchFinds) base = searchFinds;
    co_return searchFinds;
  }
  void revalidateApiRoute() override { ++revalidations; }
  std::optional<std::string> activeApiBase() const override { return base; }
  bool offlineMode() const override { return offline; }
  async::Task<void> clearSystemProxy() override {
    ++proxyResets;
    if (proxyResetTakes.count()) co_await async::sleep(proxyResetTakes);
    // Thrown after the delay, so a slow reset can also be a failing one.
    if (proxyResetFails) throw std::runtime_error("gsettings failed");
  }
  async::Task<void> logLastExitReport() override {
    ++exitReports;
    if (exitReportFails) throw std::runtime_error("report unreadable");
    co_return;
  }
  async::Task<void> stopCore() override {
    ++stops;
    if (stopTakes.count()) co_await async::sleep(stopTakes);
    // Cleared only once the delay is over; until then the core still reports as running.
    coreRunning = false;
  }
  async::Task<bool> isCoreRunning() override { co_return coreRunning; }
  async::Task<void> ensureCoreBinaryFromAssets() override {
    throw std::runtime_error("no core in assets");
    // Never reached, but it makes this a coroutine, so the exception travels in the task and not
    // out of the call itself.
    co_return;
  }
  void holdCoreStartsUntil(async::Shared<void> cleared) override {
    ++holds;
    startHold = cleared;
  }
  async::Task<void> shutdownCoreForExit() override {
    ++shutdowns;
    // An hour outlasts the time a test lets pass, which stands for a core that hangs.
    if (coreNeverStops) co_await async::sleep(std::chrono::hours(1));
  }
};

}  // namespace client
