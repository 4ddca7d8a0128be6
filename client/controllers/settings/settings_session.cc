#include "client/controllers/settings/settings_session.h"

#include "client/services/session_state.h"
#include "client/services/singbox/singbox_service.h"

namespace client {

async::Task<void> AppSettingsSession::clearSystemProxy() { return SingboxService::clearSystemProxy(); }
async::Task<void> AppSettingsSession::stopCore() { return SingboxService::stop(); }
// Nothing to reset on this desktop.
async::Task<void> AppSettingsSession::supportReset() { co_return; }
async::Task<void> AppSettingsSession::logout() { return client::logout(); }

}  // namespace client
