#include "client/controllers/app_startup_services.h"

#include "client/services/api_route.h"
#include "client/services/logout_leftovers.h"
#include "client/services/request.h"
#include "client/services/singbox/singbox_binary.h"
#include "client/services/singbox/singbox_service.h"

namespace client {
namespace {

async::Task<void> revalidate() { co_await client::revalidateApiRoute(); }

}  // namespace

async::Task<std::optional<std::string>> AppStartupServices::getAuthToken() {
  // A logout that could not remove everything is finished first: its token must not sign in.
  co_await removeLogoutLeftovers();
  co_return co_await client::getAuthToken();
}

async::Task<bool> AppStartupServices::restoreApiRoute() { return client::restoreApiRoute(); }

async::Task<std::optional<std::string>> AppStartupServices::initApi() { return client::initApi(); }

void AppStartupServices::revalidateApiRoute() { _scope.spawn(revalidate(), "route revalidation"); }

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
  co_await SingboxBinary::ensureBinaryFromAssetsIfMissing();
}

void AppStartupServices::holdCoreStartsUntil(async::Shared<void> cleared) {
  _core.holdStartsUntil(std::move(cleared));
}

async::Task<void> AppStartupServices::shutdownCoreForExit() {
  return _core.shutdownForExit();
}

}  // namespace client
