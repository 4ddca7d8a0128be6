#include "client/screens/first_screens.h"

#include "client/screens/auth/login_screen.h"

namespace client {

StartupApp::Screens makeFirstScreens(Translate translate, DashboardPages pages) {
  StartupApp::Screens screens;
  screens.dashboard = [translate, pages] {
    return std::make_unique<DashboardScreen>(translate, pages);
  };
  screens.signIn = [translate, dashboard = screens.dashboard] {
    return std::make_unique<LoginScreen>(AuthRoutes{translate, dashboard});
  };
  return screens;
}

}  // namespace client
