#pragma once
#include "client/screens/settings/settings_page.h"

namespace client {

class PanelClient;

// Leads the settings page's ticket, invitation and session rows to their pages.
void addAccountPages(SettingsRoutes& routes, PanelClient& panel);

}  // namespace client
