#include "client/controllers/settings/settings_session.h"

#include "client/services/session_state.h"
#include "client/services/singbox/singbox_service.h"
#include "client/services/support_helper.h"

namespace client {

async::Task<void> AppSettingsSession::clearSystemProxy() { return _core.clearSystemProxy(); }
async::Task<void> AppSettingsSession::stopCore() { return _core.stop(); }
async::Task<void> AppSettingsSession::supportReset() { return SupportHelper::reset(); }
async::Task<void> AppSettingsSession::logout() { return client::logout(); }

}  // namespace client
