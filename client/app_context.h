#pragma once
// The services of one running client, created once by main before the first screen and kept
// until the process ends, and handed by it to the controllers and pages that use them, or as the
// small interfaces those declare. They keep their preferences in the store main made before
// the context. A test builds the objects it needs, with fakes.
#include <memory>
#include <utility>

#include "client/controllers/settings/settings_engine.h"
#include "client/services/ip_location.h"
#include "client/services/panel_client.h"
#include "client/services/singbox/singbox_service.h"
#include "client/services/theme_prefs.h"
#include "client/services/ui_scale.h"
#include "client/services/update_checker.h"
#include "platform/prefs/prefs.h"

namespace client {

class AppContext {
 public:
  // `prefs` is the store on the program's preference file, which outlives the context;
  // `desktopProxy` reaches the desktop's proxy settings (the system-proxy plug-in); `panelSettings`
  // are the panel client's (the program's has the text lookup and the session handling).
  AppContext(prefs::Store& prefs, std::shared_ptr<SystemProxyControl> desktopProxy,
             PanelClient::Settings panelSettings = {})
      : prefs(prefs), panel(prefs, std::move(panelSettings)), desktopProxy(std::move(desktopProxy)),
        core(prefs, this->desktopProxy) {}
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  prefs::Store& prefs;

  // The panel and the program's own services.
  PanelClient panel;

  // The core and what it needs.
  std::shared_ptr<SystemProxyControl> desktopProxy;
  SingboxService core;
  // The settings screens' view of the core.
  SingboxSettingsEngine coreSettings{core};

  // Theme and interface scale.
  ThemePrefs theme{prefs};
  UiScale scale{prefs};

  // The smaller services: the exit-IP lookup and the update check.
  IpLocationService ipLocation;
  UpdateChecker updates;
};

}  // namespace client
