#pragma once
#include "client/screens/dash/dashboard_screen.h"
#include "client/services/translate.h"

namespace client {

class AppContext;

// The dashboard's three pages with every page and sheet they lead to, as the program shows them:
// one buy sheet for the plans tab and the home page's renew and reset-traffic buttons, the
// account and order pages and the top-up sheet behind the settings page.
DashboardPages makeAppPages(Translate translate, AppContext& context);

}  // namespace client
