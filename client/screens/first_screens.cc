#include "client/screens/first_screens.h"

#include "client/screens/auth/login_screen.h"

namespace client {
namespace {

// Each maker makes the other screen only when called, so neither holds the other.
std::unique_ptr<ui::Page> makeDashboard(const Translate& translate, const DashboardPages& pages);

std::unique_ptr<ui::Page> makeSignIn(const Translate& translate, const DashboardPages& pages) {
  return std::make_unique<LoginScreen>(AuthRoutes{translate, [translate, pages] { return makeDashboard(translate, pages); }});
}

std::unique_ptr<ui::Page> makeDashboard(const Translate& translate, const DashboardPages& pages) {
  return std::make_unique<DashboardScreen>(translate, pages, [translate, pages] { return makeSignIn(translate, pages); });
}

}  // namespace

StartupApp::Screens makeFirstScreens(Translate translate, DashboardPages pages) {
  StartupApp::Screens screens;
  screens.dashboard = [translate, pages] { return makeDashboard(translate, pages); };
  screens.signIn = [translate, pages] { return makeSignIn(translate, pages); };
  return screens;
}

}  // namespace client
