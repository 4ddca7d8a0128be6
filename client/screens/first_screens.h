#pragma once
#include "client/screens/dash/dashboard_screen.h"
#include "client/screens/startup_app.h"
#include "client/services/translate.h"

namespace client {

class PanelClient;

// The two screens start-up opens first: sign-in without a stored token, the dashboard with one
// (and sign-in again after a session expires). Each call of a maker gives a fresh screen; the
// sign-in screens go through `panel`.
StartupApp::Screens makeFirstScreens(PanelClient& panel, Translate translate, DashboardPages pages = {});

}  // namespace client
