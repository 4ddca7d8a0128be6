#include "client/screens/startup_app.h"

#include <cctype>

#include <glibmm/main.h>
#include <gtkmm/settings.h>

#include "client/config.h"
#include "client/screens/error_screen.h"
#include "client/screens/loading_screen.h"
#include "client/services/app_toast.h"
#include "platform/ui/theme.h"

namespace client {

void StartupApp::applyBuildTheme(bool dark) {
  auto& theme = ui::Theme::instance();
  theme.setSeed(ui::Color::fromArgb(StartupController::seedColor(config()["theme"])));
  theme.setBackgrounds(ui::Color::fromArgb(0xFFF2F2F7), ui::Color::fromArgb(0xFF121212));
  theme.setDark(dark);
  theme.apply();
}

bool StartupApp::wantsDark(ThemeMode mode) {
  if (mode != ThemeMode::system) return mode == ThemeMode::dark;
  auto settings = Gtk::Settings::get_default();
  if (!settings) return false;
  if (settings->property_gtk_application_prefer_dark_theme().get_value()) return true;
  // Desktops that pick a dark variant by theme name ("Adwaita-dark").
  std::string name = settings->property_gtk_theme_name().get_value();
  for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return name.find("dark") != std::string::npos;
}

StartupApp::StartupApp(Gtk::Bin& root, StartupController& controller, Screens screens,
                       Translate translate)
    : _controller(controller),
      _screens(std::move(screens)),
      _translate(std::move(translate)),
      _overlay(root, _navigator),
      _toasts(_overlay),
      _sessionEnd([this](SessionEndWatch::Done done) { _controller.onExitRequest(std::move(done)); }),
      _exitSignals([this](int) { _controller.onExitSignal(); }) {
  _controller.setView({[this] { return replaceAllWithSignIn(); }});
  applyBuildTheme(wantsDark(ThemePrefs::themeNotifier.value()));
  _themeChanged = ThemePrefs::themeNotifier.listen([](ThemeMode m) { applyBuildTheme(wantsDark(m)); });
  show(_controller.screenState.value());
  _stateChanged = _controller.screenState.listen([this](AppScreenState s) { show(s); });

  // Only local work has run so far; the rest starts once the loading screen is on screen.
  _firstDraw = _navigator.widget().signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) {
        _firstDraw.disconnect();
        _startIdle = Glib::signal_idle().connect([this] {
          _controller.start();
          return false;
        });
        return false;
      },
      true);
}

StartupApp::~StartupApp() { _controller.setView({}); }

void StartupApp::show(AppScreenState state) {
  std::unique_ptr<ui::Page> page;
  switch (state) {
    case AppScreenState::loading:
      page = std::make_unique<LoadingScreen>(_controller.statusKey, _translate);
      break;
    case AppScreenState::error: {
      ErrorScreen::Actions actions;
      actions.retry = [this] { _controller.retry(); };
      page = std::make_unique<ErrorScreen>(_translate(_controller.errorKey().value_or("")),
                                           std::move(actions), _translate);
      break;
    }
    case AppScreenState::unauth:
      page = _screens.signIn();
      break;
    case AppScreenState::auth:
      page = _screens.dashboard();
      break;
  }
  if (page) _navigator.replaceAll(std::move(page));
}

bool StartupApp::replaceAllWithSignIn() {
  if (!_screens.signIn) return false;
  auto page = _screens.signIn();
  if (!page) return false;
  ui::Page* shown = page.get();
  _navigator.replaceAll(std::move(page));
  // After the sign-in page's first frame, and only while it is still the page shown. The tick
  // callback goes with the page's widget.
  shown->widget().add_tick_callback([this, shown](const Glib::RefPtr<Gdk::FrameClock>&) {
    if (_navigator.top() == shown) AppToast::warning(_translate("offline.session_expired"));
    return false;
  });
  return true;
}

}  // namespace client
