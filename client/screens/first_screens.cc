#include "client/screens/first_screens.h"

#include "client/screens/auth/login_screen.h"

namespace client {

FirstScreens makeFirstScreens(Translate translate, DashboardPages pages) {
  FirstScreens screens;
  screens.dashboard = [translate, pages] {
    return std::make_unique<DashboardScreen>(translate, pages);
  };
  screens.signIn = [translate, dashboard = screens.dashboard] {
    return std::make_unique<LoginScreen>(AuthRoutes{translate, dashboard});
  };
  return screens;
}

}  // namespace client
