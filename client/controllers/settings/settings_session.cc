/*
 * Each log-out step is handed straight to the engine control, the support helper or the panel
 * client, whose own task is returned for the caller to await.
 */
#include "client/controllers/settings/settings_session.h"

#include "client/services/panel_client.h"
#include "client/services/singbox/singbox_service.h"
#include "client/services/support_helper.h"

namespace client {

async::Task<void> AppSettingsSession::clearSystemProxy() { return _core.clearSystemProxy(); }
async::Task<void> AppSettingsSession::stopCore() { return _core.stop(); }
async::Task<void> AppSettingsSession::supportReset() { return SupportHelper::reset(); }
async::Task<void> AppSettingsSession::logout() { return _panel.logout(); }

}  // namespace client
