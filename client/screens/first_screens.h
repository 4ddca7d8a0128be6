#pragma once
#include "client/screens/dash/dashboard_screen.h"
#include "client/screens/startup_app.h"
#include "client/services/app_toast.h"
#include "client/services/translate.h"

namespace client {

class PanelClient;

// The two screens start-up opens first: sign-in without a stored token, the dashboard with one
// (and sign-in again after a session expires). Each call of a maker gives a fresh screen; the
// sign-in screens go through `panel` and show their outcomes on `toasts`.
StartupApp::Screens makeFirstScreens(PanelClient& panel, Translate translate, Toasts toasts, DashboardPages pages = {});

}  // namespace client
