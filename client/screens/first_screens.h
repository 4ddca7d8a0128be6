#pragma once
#include <functional>
#include <memory>

#include "client/screens/dash/dashboard_screen.h"
#include "client/services/translate.h"
#include "platform/ui/page.h"

namespace client {

// The two screens start-up opens first: sign-in without a stored token, the dashboard with one.
// Each call makes a fresh screen.
struct FirstScreens {
  std::function<std::unique_ptr<ui::Page>()> signIn;
  std::function<std::unique_ptr<ui::Page>()> dashboard;
};

FirstScreens makeFirstScreens(Translate translate, DashboardPages pages = {});

}  // namespace client
