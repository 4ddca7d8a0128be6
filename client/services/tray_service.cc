/*
 * Supplies an awaitable tray start-up step that does no work.
 */
#include "client/services/tray_service.h"

namespace client {

async::Task<void> TrayService::init() { co_return; }

}  // namespace client
