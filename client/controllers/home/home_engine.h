#pragma once
// What the home controller asks of the engine control and of the running core's control API.
// The real one forwards to SingboxService, SingboxClashApi and SingboxBinary; tests give fakes,
// so that every home decision runs without a core.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "client/services/observable.h"
#include "client/services/singbox/core_config_settings.h"
#include "client/services/singbox/node_record.h"
#include "client/services/singbox/singbox_service.h"
#include "platform/async/task.h"

namespace client {

class HomeEngine {
 public:
  virtual ~HomeEngine() = default;

  virtual bool isRunning() = 0;
  // True only when the core should run, the engine is not busy with it and no process is held.
  virtual bool coreMissing() = 0;
  // True when the core is held but its control API does not answer in time (hung or stopped).
  virtual async::Task<bool> coreUnresponsive();
  virtual async::Task<void> connectWithNodes(NodeList nodes, bool enableTun, bool reuseCurrentPorts) = 0;
  virtual async::Task<void> reloadRunningCore(NodeList nodes, bool tun) = 0;
  virtual async::Task<void> stop() = 0;
  virtual async::Task<void> setSystemProxy() = 0;
  virtual async::Task<void> clearSystemProxy() = 0;
  virtual async::Task<void> setTunPermission() = 0;
  // `why` is shown in the authorisation prompt; empty: the mode was turned off.
  virtual async::Task<void> clearTunPermission(std::string why) = 0;
  // The enhanced mode's capabilities are granted (its privileged core copy is in place).
  virtual bool tunGrantStanding() = 0;
  // The process-wide enhanced-mode switch for the running core and the next start.
  virtual bool tunEnabled() const = 0;
  virtual void setTunEnabled(bool on) = 0;
  virtual int mixedPort() const = 0;
  virtual async::Task<void> updateRuleSets(int proxyPort) = 0;
  virtual Observable<std::optional<MixedPortFallback>>& mixedPortFallback() = 0;
  virtual void setOnCoreRestarted(std::function<void()> callback) = 0;

  // Control API: reads answer none on failure; switchNode and setClashMode fail.
  virtual async::Task<std::optional<nlohmann::json>> fetchGroupInfo(std::string tag) = 0;
  virtual async::Task<std::optional<std::string>> fetchGroupNow(std::string tag) = 0;
  virtual async::Task<std::optional<std::int64_t>> fetchNodeCachedLatency(std::string tag) = 0;
  virtual async::Task<std::optional<std::int64_t>> measureNodeLatency(std::string tag,
                                                                      std::chrono::milliseconds limit) = 0;
  virtual async::Task<void> switchNode(std::string tag) = 0;
  virtual async::Task<void> setClashMode(std::string mode) = 0;
};

// The real engine control.
class SingboxHomeEngine : public HomeEngine {
 public:
  explicit SingboxHomeEngine(SingboxService& core)
      : _core(core), _testUrl(CoreConfigSettings::fromDeployment().connectivityTestUrl) {}

  bool isRunning() override;
  bool coreMissing() override;
  async::Task<bool> coreUnresponsive() override;
  async::Task<void> connectWithNodes(NodeList nodes, bool enableTun, bool reuseCurrentPorts) override;
  async::Task<void> reloadRunningCore(NodeList nodes, bool tun) override;
  async::Task<void> stop() override;
  async::Task<void> setSystemProxy() override;
  async::Task<void> clearSystemProxy() override;
  async::Task<void> setTunPermission() override;
  async::Task<void> clearTunPermission(std::string why) override;
  bool tunGrantStanding() override;
  bool tunEnabled() const override;
  void setTunEnabled(bool on) override;
  int mixedPort() const override;
  async::Task<void> updateRuleSets(int proxyPort) override;
  Observable<std::optional<MixedPortFallback>>& mixedPortFallback() override;
  void setOnCoreRestarted(std::function<void()> callback) override;
  async::Task<std::optional<nlohmann::json>> fetchGroupInfo(std::string tag) override;
  async::Task<std::optional<std::string>> fetchGroupNow(std::string tag) override;
  async::Task<std::optional<std::int64_t>> fetchNodeCachedLatency(std::string tag) override;
  async::Task<std::optional<std::int64_t>> measureNodeLatency(std::string tag,
                                                              std::chrono::milliseconds limit) override;
  async::Task<void> switchNode(std::string tag) override;
  async::Task<void> setClashMode(std::string mode) override;

 private:
  SingboxService& _core;
  // Where the delay tests measure to: the deployment's connectivity-test URL.
  std::string _testUrl;
};

}  // namespace client
