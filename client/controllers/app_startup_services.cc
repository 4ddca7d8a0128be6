#include "client/controllers/app_startup_services.h"

#include "client/services/logout_leftovers.h"
#include "client/services/offline_cache.h"
#include "client/services/singbox/singbox_binary.h"
#include "client/services/singbox/singbox_service.h"

namespace client {
namespace {

async::Task<void> revalidate(PanelClient* panel) { co_await panel->revalidateApiRoute(); }

}  // namespace

async::Task<std::optional<std::string>> AppStartupServices::getAuthToken() {
  // A logout that could not remove everything is finished first: its token must not sign in.
  co_await removeLogoutLeftovers(_panel);
  std::optional<std::string> token = co_await _panel.getAuthToken();
  // A saved session opens on its home page, which shows the cached nodes as soon as they are
  // read: the read starts now, beside the rest of start-up.
  if (token) _panel.offlineCache().readAhead();
  co_return token;
}

async::Task<bool> AppStartupServices::restoreApiRoute() { return _panel.restoreApiRoute(); }

async::Task<std::optional<std::string>> AppStartupServices::initApi() { return _panel.initApi(); }

void AppStartupServices::revalidateApiRoute() { _scope.spawn(revalidate(&_panel), "route revalidation"); }

std::optional<std::string> AppStartupServices::activeApiBase() const {
  return _panel.state().activeApiBase;
}

bool AppStartupServices::offlineMode() const { return _panel.state().offlineMode; }

async::Task<void> AppStartupServices::clearSystemProxy() { return _core.clearSystemProxy(); }

async::Task<void> AppStartupServices::logLastExitReport() {
  return _core.logLastExitReport();
}

async::Task<void> AppStartupServices::stopCore() { return _core.stop(); }

async::Task<bool> AppStartupServices::isCoreRunning() { co_return _core.isRunning(); }

async::Task<void> AppStartupServices::ensureCoreBinaryFromAssets() {
  co_await SingboxBinary::ensureBinaryFromAssetsIfMissing(_core.timings.checkLimit);
}

void AppStartupServices::holdCoreStartsUntil(async::Shared<void> cleared) {
  _core.holdStartsUntil(std::move(cleared));
}

async::Task<void> AppStartupServices::shutdownCoreForExit() {
  return _core.shutdownForExit();
}

}  // namespace client
