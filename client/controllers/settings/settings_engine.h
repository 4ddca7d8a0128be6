#pragma once
// What the settings screens ask of the engine control, the running core's control API and the
// machine. The real one forwards to SingboxService, SingboxClashApi and SingboxBinary; tests
// give fakes, so that every settings decision runs without a core.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/services/app_list_service.h"
#include "client/services/network_interfaces.h"
#include "client/services/singbox/singbox_binary.h"
#include "client/services/singbox/singbox_service.h"
#include "platform/async/attempt.h"
#include "platform/async/scope.h"
#include "platform/async/shared.h"
#include "platform/async/task.h"

namespace client {

class SettingsEngine {
 public:
  virtual ~SettingsEngine() = default;

  virtual bool isRunning() = 0;
  // True when restarted; false when no node list was kept or the restart failed. Configuration
  // rejections (SingboxConfigException) and platform failures are thrown.
  virtual async::Task<bool> restartCore(std::optional<int> inboundPort) = 0;

  // The core's mixed port as last started, and the user's custom one (1024..65535) if any.
  virtual int mixedPort() = 0;
  virtual std::optional<int> customMixedPort() = 0;
  virtual bool isPortFree(int port) = 0;
  virtual async::Task<bool> applyMixedPort(std::optional<int> port) = 0;

  virtual async::Task<RuleSetUpdateResult> updateRuleSets(std::optional<int> proxyPort) = 0;
  virtual std::optional<std::chrono::system_clock::time_point> ruleSetUpdatedAt() = 0;

  // The core's "/configs", or none when no core answers.
  virtual async::Task<std::optional<nlohmann::json>> fetchClashConfig() = 0;
  // Fails when the core cannot be reached in time.
  virtual async::Task<void> setClashMode(std::string mode) = 0;

  // The machine's interface addresses in the platform's order; fails when they cannot be listed.
  virtual std::vector<InterfaceAddress> interfaceAddresses() = 0;
  // The applications the native side lists for the picker; never fails (none: an empty list).
  virtual async::Task<std::vector<PickableEntry>> installedApps() = 0;

  // Engine work a page starts must not be cut short when the page closes (a restart stopped
  // between its stop and its start would leave no core at all): it runs in the engine's own work
  // scope, which lives as long as the engine, and the page only waits for its outcome (a stop of
  // the waiting page itself is not caught).
  virtual async::Scope& workScope() = 0;
  template <class T>
  async::Task<async::Outcome<T>> outlivingPage(async::Task<T> work) {
    return _joined(workScope().start(std::move(work)));
  }

 private:
  template <class T>
  static async::Task<async::Outcome<T>> _joined(async::Shared<T> started) {
    co_return co_await async::attempt(started.join());
  }
};

// The real engine control.
class SingboxSettingsEngine : public SettingsEngine {
 public:
  // `native` reaches the native side for the installed applications; none lists none.
  explicit SingboxSettingsEngine(SingboxService& core, engine::Messenger* native = nullptr)
      : _core(core), _native(native) {}

  bool isRunning() override;
  async::Task<bool> restartCore(std::optional<int> inboundPort) override;
  int mixedPort() override;
  std::optional<int> customMixedPort() override;
  bool isPortFree(int port) override;
  async::Task<bool> applyMixedPort(std::optional<int> port) override;
  async::Task<RuleSetUpdateResult> updateRuleSets(std::optional<int> proxyPort) override;
  std::optional<std::chrono::system_clock::time_point> ruleSetUpdatedAt() override;
  async::Task<std::optional<nlohmann::json>> fetchClashConfig() override;
  async::Task<void> setClashMode(std::string mode) override;
  std::vector<InterfaceAddress> interfaceAddresses() override;
  async::Task<std::vector<PickableEntry>> installedApps() override;
  async::Scope& workScope() override { return _work; }

 private:
  SingboxService& _core;
  engine::Messenger* _native;
  async::Scope _work;
};

// The "mode" member of the core's "/configs" answer: its text, or none when the answer has no
// "mode". No answer, one that is no object, and a "mode" that is null or no text are not
// `readable`: the caller keeps the mode it knew rather than blanking it.
struct ReportedMode {
  bool readable = false;
  std::optional<std::string> mode;
};
ReportedMode reportedMode(const std::optional<nlohmann::json>& configs);

}  // namespace client
