#include "client/screens/first_screens.h"

#include "client/screens/auth/login_screen.h"

namespace client {
namespace {

// Each maker makes the other screen only when called, so neither holds the other.
std::unique_ptr<ui::Page> makeDashboard(PanelClient& panel, const Translate& translate, const DashboardPages& pages);

std::unique_ptr<ui::Page> makeSignIn(PanelClient& panel, const Translate& translate, const DashboardPages& pages) {
  return std::make_unique<LoginScreen>(
      AuthRoutes{panel, translate, [&panel, translate, pages] { return makeDashboard(panel, translate, pages); }});
}

std::unique_ptr<ui::Page> makeDashboard(PanelClient& panel, const Translate& translate, const DashboardPages& pages) {
  return std::make_unique<DashboardScreen>(translate, pages,
                                           [&panel, translate, pages] { return makeSignIn(panel, translate, pages); });
}

}  // namespace

StartupApp::Screens makeFirstScreens(PanelClient& panel, Translate translate, DashboardPages pages) {
  StartupApp::Screens screens;
  screens.dashboard = [&panel, translate, pages] { return makeDashboard(panel, translate, pages); };
  screens.signIn = [&panel, translate, pages] { return makeSignIn(panel, translate, pages); };
  return screens;
}

}  // namespace client
