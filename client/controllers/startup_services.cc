/*
 * Default answers of the start-up hooks: the two async ones forward to static services, the hold
 * ignores its argument.
 */
#include "client/controllers/startup_services.h"

#include "client/services/support_helper.h"
#include "client/services/tray_service.h"

namespace client {

async::Task<void> StartupServices::trayInit() { return TrayService::init(); }
async::Task<void> StartupServices::supportReset() { return SupportHelper::reset(); }
void StartupServices::holdCoreStartsUntil(async::Shared<void>) {}

}  // namespace client
