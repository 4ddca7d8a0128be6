#pragma once
// The services the program owns, made by main before the first screen and kept until the
// process ends. Controllers and pages get the ones they use (or small interfaces of them) from
// here; a test builds the objects it needs, or a context of its own.
#include "client/services/panel_client.h"

namespace client {

class AppContext {
 public:
  AppContext() = default;
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  // The panel and the program's own services.
  PanelClient panel;
};

}  // namespace client
