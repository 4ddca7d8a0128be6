/*
 * Ties sign-in and dashboard together through callbacks, each able to create the other on demand.
 * The forward declaration below is what lets the two makers refer to each other.
 */
#include "client/screens/first_screens.h"

#include "client/screens/auth/login_screen.h"

namespace client {
namespace {

// Each maker makes the other screen only when called, so neither holds the other.
std::unique_ptr<ui::Page> makeDashboard(PanelClient& panel, const Translate& translate, Toasts toasts,
                                        const DashboardPages& pages);

// The callback outlives this call, so it copies the translator, toasts and pages that came in by
// reference or value. `panel` is held by reference and must outlive the screens and their makers.
std::unique_ptr<ui::Page> makeSignIn(PanelClient& panel, const Translate& translate, Toasts toasts,
                                     const DashboardPages& pages) {
  return std::make_unique<LoginScreen>(AuthRoutes{panel, translate, toasts, [&panel, translate, toasts, pages] {
    return makeDashboard(panel, translate, toasts, pages);
  }});
}

std::unique_ptr<ui::Page> makeDashboard(PanelClient& panel, const Translate& translate, Toasts toasts,
                                        const DashboardPages& pages) {
  return std::make_unique<DashboardScreen>(
      translate, pages, [&panel, translate, toasts, pages] { return makeSignIn(panel, translate, toasts, pages); });
}

}  // namespace

// The makers carry their own copies too, so they stay usable after this function's parameters are
// gone.
StartupApp::Screens makeFirstScreens(PanelClient& panel, Translate translate, Toasts toasts, DashboardPages pages) {
  StartupApp::Screens screens;
  screens.dashboard = [&panel, translate, toasts, pages] { return makeDashboard(panel, translate, toasts, pages); };
  screens.signIn = [&panel, translate, toasts, pages] { return makeSignIn(panel, translate, toasts, pages); };
  return screens;
}

}  // namespace client
