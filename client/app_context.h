#pragma once
// The services of one running client, created once by main before the first screen and kept
// until the process ends, and handed by it to the controllers and pages that use them, or as the
// small interfaces those declare. They keep their preferences in the store main made before
// the context. A test builds the objects it needs, with fakes.
#include <memory>
#include <utility>

#include "client/controllers/settings/settings_engine.h"
#include "client/services/desktop_channels.h"
#include "client/services/ip_location.h"
#include "client/services/log_buffer.h"
#include "client/services/panel_client.h"
#include "client/services/singbox/singbox_service.h"
#include "client/services/theme_prefs.h"
#include "client/services/toast_center.h"
#include "client/services/ui_scale.h"
#include "client/services/update_checker.h"
#include "platform/prefs/prefs.h"

namespace client {

class AppContext {
 public:
  // `prefs` is the store on the program's preference file, which outlives the context; `desktop`
  // what the launcher's channels reach of the desktop; `panelSettings` are the panel client's (the
  // program's has the text lookup and the session handling).
  AppContext(prefs::Store& prefs, DesktopChannels desktop, PanelClient::Settings panelSettings = {})
      : prefs(prefs), panel(prefs, std::move(panelSettings)), desktop(std::move(desktop)),
        core(prefs, this->desktop.proxy) {}
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  prefs::Store& prefs;

  // The log's last records, for the debug-log page and the exports. First in and last out: the
  // services below log until they are gone. Main has the logger fill it.
  LogBuffer log;

  // The toasts on the window, shown by the pages and the services below; the window's one
  // toast view is made on it.
  ToastCenter toasts;

  // The panel and the program's own services.
  PanelClient panel;

  // What the launcher's channels reach of the desktop; the core sets the desktop's proxy with it.
  DesktopChannels desktop;

  // The core.
  SingboxService core;
  // The settings screens' view of the core (and of the machine's applications).
  SingboxSettingsEngine coreSettings{core, desktop.native};

  // Theme and interface scale.
  ThemePrefs theme{prefs};
  UiScale scale{prefs};

  // The smaller services: the exit-IP lookup and the update check.
  IpLocationService ipLocation;
  UpdateChecker updates;
};

}  // namespace client
