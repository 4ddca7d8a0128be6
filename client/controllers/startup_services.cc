#include "client/controllers/startup_services.h"

namespace client {

async::Task<void> StartupServices::trayInit() { co_return; }
async::Task<void> StartupServices::supportReset() { co_return; }

}  // namespace client
