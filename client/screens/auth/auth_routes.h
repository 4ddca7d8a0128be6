#pragma once
#include <functional>
#include <memory>

#include "client/services/translate.h"
#include "platform/ui/page.h"

namespace client {

// What the signed-out screens need to open one another and the dashboard.
struct AuthRoutes {
  Translate translate;
  // A new dashboard, for after a sign-in.
  std::function<std::unique_ptr<ui::Page>()> dashboard;
};

}  // namespace client
