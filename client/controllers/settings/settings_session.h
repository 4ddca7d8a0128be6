#pragma once
// What the settings page's log-out asks of the engine control and the session. The real one
// forwards to those services; tests give fakes to see the order of the steps.
#include "client/services/singbox/singbox_service.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

class SettingsSession {
 public:
  virtual ~SettingsSession() = default;
  virtual async::Task<void> clearSystemProxy() = 0;
  virtual async::Task<void> stopCore() = 0;
  virtual async::Task<void> supportReset() = 0;
  // Clears the stored token and the offline cache, leaves offline mode.
  virtual async::Task<void> logout() = 0;
};

class AppSettingsSession : public SettingsSession {
 public:
  AppSettingsSession(SingboxService& core, PanelClient& panel) : _core(core), _panel(panel) {}

  async::Task<void> clearSystemProxy() override;
  async::Task<void> stopCore() override;
  async::Task<void> supportReset() override;
  async::Task<void> logout() override;

 private:
  SingboxService& _core;
  PanelClient& _panel;
};

}  // namespace client
