#pragma once
#include "client/controllers/startup_services.h"
#include "client/services/panel_client.h"
#include "client/services/singbox/singbox_service.h"
#include "platform/async/scope.h"

namespace client {

// Start-up's needs met by the program's own services: the panel client with its route
// discovery, and the engine control.
class AppStartupServices : public StartupServices {
 public:
  // `prefs` is the store the panel client keeps its token in.
  AppStartupServices(PanelClient& panel, SingboxService& core, prefs::Store& prefs)
      : _panel(panel), _core(core), _prefs(prefs) {}

  async::Task<std::optional<std::string>> getAuthToken() override;
  async::Task<bool> restoreApiRoute() override;
  async::Task<std::optional<std::string>> initApi() override;
  void revalidateApiRoute() override;
  std::optional<std::string> activeApiBase() const override;
  bool offlineMode() const override;
  async::Task<void> clearSystemProxy() override;
  async::Task<void> logLastExitReport() override;
  async::Task<void> stopCore() override;
  async::Task<bool> isCoreRunning() override;
  async::Task<void> ensureCoreBinaryFromAssets() override;
  void holdCoreStartsUntil(async::Shared<void> cleared) override;
  async::Task<void> shutdownCoreForExit() override;

 private:
  PanelClient& _panel;
  SingboxService& _core;
  prefs::Store& _prefs;
  // The background route re-checks.
  async::Scope _scope;
};

}  // namespace client
