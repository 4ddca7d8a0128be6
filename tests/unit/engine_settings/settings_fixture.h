/*
 * Gives settings tests an engine they can script, a clock they move by hand, and a record of the
 * toasts shown. A test sets the fake's fields, starts an operation, moves time with advance(),
 * settle() or run(), and then reads the fake's call lists, the preferences and the toasts. Engine
 * calls note their request before they wait, so a test can see a call that is still under way.
 * Preference writes finish in real time, which is why settle() and run() also wait for real work
 * and do not just move the clock.
 */
#pragma once
// The settings view-models against a scriptable engine, in virtual time.
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/controllers/settings/settings_engine.h"
#include "client/services/log_buffer.h"
#include "client/services/app_toast.h"
#include "client/services/toast_center.h"
#include "platform/async/run.h"
#include "platform/async/scope.h"
#include "platform/async/time.h"
#include "platform/async/virtual_clock.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"
#include "support/core/test_log.h"
#include "support/env/test_env.h"

namespace client::settings_test {

using Ms = std::chrono::milliseconds;

// A duration of zero means that the call does not suspend at all. The exception_ptr failures stay
// in force until a test clears them, while restartOutcomes gives one entry to each restart.
class FakeSettingsEngine : public SettingsEngine {
 public:
  bool running = false;
  // Also the port that applyMixedPort() goes back to when it is given none.
  int port = 12450;
  std::optional<int> customPort;
  std::vector<int> takenPorts;
  std::vector<int> portProbes;

  // Outcomes of the next restarts, in order: true/false answers, or a failure. Empty: true.
  std::deque<std::variant<bool, std::exception_ptr>> restartOutcomes;
  Ms restartTakes{0};
  // Runs as a restart begins, where the real one reads the stored lists.
  std::function<void()> atRestart;
  std::vector<std::optional<int>> restarts;
  // Counted after the wait, failures included, so a value below restarts.size() means that a
  // restart is still running.
  int restartsFinished = 0;

  std::vector<std::optional<int>> appliedPorts;
  std::exception_ptr applyPortFailure;
  Ms applyTakes{0};

  RuleSetUpdateResult ruleSetResult;
  std::exception_ptr ruleSetFailure;
  Ms ruleSetTakes{0};
  std::vector<std::optional<int>> ruleSetPorts;
  std::optional<std::chrono::system_clock::time_point> ruleSetTime;

  std::optional<nlohmann::json> clashConfig;
  std::vector<std::string> modeSwitches;
  std::exception_ptr modeFailure;
  Ms modeTakes{0};

  std::vector<InterfaceAddress> addresses;
  bool addressesFail = false;

  bool isRunning() override { return running; }
  async::Task<bool> restartCore(std::optional<int> inboundPort) override {
    restarts.push_back(inboundPort);
    // Called before the wait, so it sees the stored lists as they are when the restart begins, not
    // when it ends.
    if (atRestart) atRestart();
    if (restartTakes.count()) co_await async::sleep(restartTakes);
    std::variant<bool, std::exception_ptr> outcome = true;
    if (!restartOutcomes.empty()) {
      outcome = restartOutcomes.front();
      restartOutcomes.pop_front();
    }
    ++restartsFinished;
    if (auto* failure = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*failure);
    co_return std::get<bool>(outcome);
  }
  int mixedPort() override { return port; }
  std::optional<int> customMixedPort() override { return customPort; }
  bool isPortFree(int p) override {
    portProbes.push_back(p);
    // The core's own port gets no exception here: if a test lists it as taken, the answer is
    // false.
    return std::find(takenPorts.begin(), takenPorts.end(), p) == takenPorts.end();
  }
  async::Task<bool> applyMixedPort(std::optional<int> p) override {
    appliedPorts.push_back(p);
    if (applyTakes.count()) co_await async::sleep(applyTakes);
    if (applyPortFailure) std::rethrow_exception(applyPortFailure);
    // Without a core the answer is false, but the request is already in appliedPorts. A scripted
    // failure comes before this check and so is thrown with or without a core.
    if (!running) co_return false;
    const int wanted = p.value_or(12450);
    if (wanted != port) port = wanted;
    co_return true;
  }
  async::Task<RuleSetUpdateResult> updateRuleSets(std::optional<int> proxyPort) override {
    ruleSetPorts.push_back(proxyPort);
    if (ruleSetTakes.count()) co_await async::sleep(ruleSetTakes);
    if (ruleSetFailure) std::rethrow_exception(ruleSetFailure);
    co_return ruleSetResult;
  }
  std::optional<std::chrono::system_clock::time_point> ruleSetUpdatedAt() override { return ruleSetTime; }
  Ms configTakes{0};
  async::Task<std::optional<nlohmann::json>> fetchClashConfig() override {
    if (configTakes.count()) co_await async::sleep(configTakes);
    // running is read after the wait, so a core stopped in the meantime gives no answer.
    co_return running ? clashConfig : std::nullopt;
  }
  async::Task<void> setClashMode(std::string mode) override {
    // Just recorded: clashConfig keeps its old mode, and a test that wants the core to report the
    // new one must set it.
    modeSwitches.push_back(mode);
    if (modeTakes.count()) co_await async::sleep(modeTakes);
    if (modeFailure) std::rethrow_exception(modeFailure);
  }
  std::vector<InterfaceAddress> interfaceAddresses() override {
    if (addressesFail) throw std::runtime_error("no interfaces");
    return addresses;
  }

  async::Task<std::vector<PickableEntry>> installedApps() override { co_return std::vector<PickableEntry>{}; }

  // Shared, so that a case may start over with a fresh fake by assignment.
  std::shared_ptr<async::Scope> work = std::make_shared<async::Scope>();
  async::Scope& workScope() override { return *work; }
};

// Turns the end of a task, normal or by exception, into two values that a test can read. The
// pointers must outlive the task. The flag is set last, so once it is true the failure is final.
inline async::Task<void> capture(async::Task<void> task, bool* done, std::exception_ptr* failure) {
  try {
    co_await std::move(task);
  } catch (...) {
    *failure = std::current_exception();
  }
  *done = true;
}

class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The locale is set on the real clock and is handed the store, so the store is emptied again
    // once the virtual clock is in place. Toasts are subscribed to last, so nothing from the
    // set-up is recorded.
    freshCase();
    // English texts, so that a message naming an item shows it.
    async::blockOn(l10n::setLocale(*l10n::parseLocale("en"), prefs));
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
    freshCase();
    toastSub = toastCenter.changed.subscribe([this](const ToastCenter::Toast& t) {
      // A toast passes through several phases; taking just its entry records it once.
      if (t.phase == ToastCenter::Phase::entering) toasts.push_back({t.kind, t.message});
    });
  }
  void TearDown() override {
    toastSub.reset();
    async::setClock(nullptr);
  }

  // Empty preferences and toasts, for the fixture or for one row of a table.
  void freshCase() {
    async::blockOn(prefs.clear());
    test_log::buffer().clear();
    // The engine is left alone, so a table that changes it must reset it itself.
    toasts.clear();
  }

  void advance(Ms d) {
    clock->advance(d);
    async::drainMainContext();
  }
  // Runs what is due now, preference writes (which finish in real time) included.
  void settle() {
    // Due work may start preference writes, the flush waits for these, and the second step runs
    // what was waiting for them.
    advance(Ms(0));
    async::blockOn(prefs.flush());
    advance(Ms(0));
  }

  // Runs one operation to its end, letting virtual time pass as it needs.
  std::exception_ptr run(async::Task<void> task, Ms limit = std::chrono::seconds(60)) {
    using namespace std::chrono_literals;
    bool done = false;
    std::exception_ptr failure;
    // Declared after the two results it writes to, so it is destroyed first, even when the
    // operation did not end in time.
    async::Scope scope;
    scope.spawn(capture(std::move(task), &done, &failure));
    advance(0ms);
    // Time moves in steps of 100 ms, so a wait of 3 s takes about 30 rounds and the default limit
    // allows 600. The short pump in each round gives real work, such as file writes, a chance to
    // finish.
    for (Ms waited{0}; !done && waited < limit; waited += 100ms) {
      advance(100ms);
      if (!done) async::pumpUntil([&] { return done; }, 1ms);
    }
    EXPECT_TRUE(done) << "the operation did not end";
    return failure;
  }

  std::vector<std::string> toastTexts(ToastKind kind) const {
    std::vector<std::string> out;
    for (const auto& [k, m] : toasts) {
      if (k == kind) out.push_back(m);
    }
    return out;
  }
  std::optional<std::pair<ToastKind, std::string>> lastToast() const {
    if (toasts.empty()) return std::nullopt;
    return toasts.back();
  }

  std::shared_ptr<async::VirtualClock> clock;
  prefs::Store prefs{test_env::freshPrefsFile()};
  FakeSettingsEngine engine;
  std::vector<std::pair<ToastKind, std::string>> toasts;
  client::ToastCenter toastCenter;
  // Built from toastCenter, so it has to stay below it.
  client::Toasts shown{toastCenter};
  Subscription toastSub;
};

inline std::pair<ToastKind, std::string> toast(ToastKind kind, const std::string& key,
                                               const std::vector<std::string>& args = {}) {
  // Uses the same translation as the page, so it must be called after SetUp() has chosen the
  // locale.
  return {kind, l10n::tr(key, args)};
}

}  // namespace client::settings_test
