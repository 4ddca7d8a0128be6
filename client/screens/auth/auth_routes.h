#pragma once
#include <functional>
#include <memory>

#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "platform/ui/page.h"

namespace client {

class PanelClient;

// What the signed-out screens need to open one another and the dashboard.
struct AuthRoutes {
  // Whom the screens sign in, register and reset passwords through.
  PanelClient& panel;
  Translate translate;
  // Where the screens show their outcomes.
  Toasts toasts;
  // A new dashboard, for after a sign-in.
  std::function<std::unique_ptr<ui::Page>()> dashboard;
};

}  // namespace client
