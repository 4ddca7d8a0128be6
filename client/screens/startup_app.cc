#include "client/screens/startup_app.h"

#include <cctype>
#include <memory>
#include <utility>

#include <glibmm/main.h>
#include <gtkmm/settings.h>

#include "client/config.h"
#include "client/screens/error_screen.h"
#include "client/screens/loading_screen.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// What the X server shows of the window before GTK has drawn it (the window's first frame, and
// a part uncovered until it is drawn again): the page colour, not the black of no background.
void paintWindowBackground(Gtk::Widget& root) {
  Gtk::Widget* top = root.get_toplevel();
  GdkWindow* window = top ? gtk_widget_get_window(top->gobj()) : nullptr;
  if (!window) return;
  const ui::Color c = ui::Theme::instance().scheme().background;
  const GdkRGBA rgba{c.r, c.g, c.b, 1.0};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(window, &rgba);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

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

StartupApp::StartupApp(Gtk::Bin& root, StartupController& controller, UiScale& scale, ThemePrefs& theme,
                       const LogBuffer& log, ToastCenter& toasts, Screens screens, Translate translate)
    : _controller(controller),
      _log(log),
      _screens(std::move(screens)),
      _translate(std::move(translate)),
      _scaleView(scale),
      _overlay(root, _navigator),
      _toasts(_overlay, toasts),
      _toastsShown(toasts),
      _sessionEnd([this](SessionEndWatch::Done done) { _controller.onExitRequest(std::move(done)); }),
      _exitSignals([this](int) { _controller.onExitSignal(); }) {
  _controller.setView({[this] { return replaceAllWithSignIn(); },
                       [this](std::function<void()> step) { afterDrawn(std::move(step)); }});
  applyBuildTheme(wantsDark(theme.themeNotifier.value()));
  _themeChanged = theme.themeNotifier.listen([](ThemeMode m) { applyBuildTheme(wantsDark(m)); });
  paintWindowBackground(root);
  _windowBackground = ui::Theme::instance().signalChanged().connect([&root] { paintWindowBackground(root); });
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
      actions.exportLog = [this] { return _log.exportCompressed(); };
      page = std::make_unique<ErrorScreen>(_translate(_controller.errorKey().value_or("")),
                                           std::move(actions), _translate, _toastsShown);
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

void StartupApp::afterDrawn(std::function<void()> step) {
  auto once = std::make_shared<std::function<void()>>(std::move(step));
  // Whichever comes first runs the step; nothing of the callback is touched once its
  // connections are gone.
  auto run = [this, once] {
    StartupApp* self = this;
    std::function<void()> step = std::exchange(*once, nullptr);
    self->_afterDraw.disconnect();
    self->_afterDrawIdle.disconnect();
    self->_afterDrawnLimit.disconnect();
    if (step) step();
  };
  // From the main loop once the frame is out, not from inside its drawing.
  _afterDraw = _navigator.widget().signal_draw().connect(
      [this, run](const Cairo::RefPtr<Cairo::Context>&) {
        auto later = run;
        _afterDraw.disconnect();
        _afterDrawIdle = Glib::signal_idle().connect([later] {
          later();
          return false;
        });
        return false;
      },
      true);
  // A window that is not drawn (iconified meanwhile) must not hold the step back for good.
  _afterDrawnLimit = Glib::signal_timeout().connect(
      [run] {
        run();
        return false;
      },
      afterDrawnLimitMs);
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
    if (_navigator.top() == shown) _toastsShown.warning(_translate("offline.session_expired"));
    return false;
  });
  return true;
}

}  // namespace client
