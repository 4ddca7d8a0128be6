#pragma once
#include "client/screens/dash/dashboard_screen.h"
#include "client/screens/startup_app.h"
#include "client/services/translate.h"

namespace client {

// The two screens start-up opens first: sign-in without a stored token, the dashboard with one
// (and sign-in again after a session expires). Each call of a maker gives a fresh screen.
StartupApp::Screens makeFirstScreens(Translate translate, DashboardPages pages = {});

}  // namespace client
