#pragma once
#include <functional>
#include <memory>

#include <gtkmm/bin.h>

#include "client/components/session_end_watch.h"
#include "client/components/toast_view.h"
#include "client/components/ui_scale_view.h"
#include "client/controllers/startup_controller.h"
#include "client/services/app_toast.h"
#include "client/services/exit_signals.h"
#include "client/services/log_buffer.h"
#include "client/services/theme_prefs.h"
#include "client/services/translate.h"
#include "platform/ui/navigator.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/scoped_connection.h"

namespace client {

// The app frame: the navigator with its overlay (sheets and toasts) inside the window, scaled by
// the interface scale, whose home page follows the start-up controller's screen state. Starts
// the bootstrap once the loading screen has been drawn.
class StartupApp {
 public:
  // The screens start-up opens; made fresh each time they are shown.
  struct Screens {
    std::function<std::unique_ptr<ui::Page>()> signIn;
    std::function<std::unique_ptr<ui::Page>()> dashboard;
  };

  // The app frame is drawn at `scale` and follows `theme`; the error screen exports `log`; the
  // window shows the toasts of `toasts`.
  StartupApp(Gtk::Bin& root, StartupController& controller, UiScale& scale, ThemePrefs& theme,
             const LogBuffer& log, ToastCenter& toasts, Screens screens, Translate translate);
  ~StartupApp();
  StartupApp(const StartupApp&) = delete;
  StartupApp& operator=(const StartupApp&) = delete;

  ui::Navigator& navigator() { return _navigator; }
  ui::OverlayHost& overlay() { return _overlay; }

  // The theme of the build: seed from the `theme` setting, page backgrounds per brightness.
  static void applyBuildTheme(bool dark);
  // Whether the mode asks for the dark scheme; "system" follows the desktop's preference.
  static bool wantsDark(ThemeMode mode);

 private:
  void show(AppScreenState state);
  bool replaceAllWithSignIn();
  void afterDrawn(std::function<void()> step);

  static constexpr unsigned afterDrawnLimitMs = 1000;

  StartupController& _controller;
  const LogBuffer& _log;
  Screens _screens;
  Translate _translate;
  UiScaleView _scaleView;
  ui::Navigator _navigator;
  ui::OverlayHost _overlay;
  ToastView _toasts;
  Toasts _toastsShown;
  // The platform's ways of asking the program to end: the session's end and signals.
  SessionEndWatch _sessionEnd;
  ExitSignals _exitSignals;
  Observable<AppScreenState>::Subscription _stateChanged;
  Observable<ThemeMode>::Subscription _themeChanged;
  ui::ScopedConnection _firstDraw, _startIdle, _windowBackground;
  ui::ScopedConnection _afterDraw, _afterDrawIdle, _afterDrawnLimit;
};

}  // namespace client
