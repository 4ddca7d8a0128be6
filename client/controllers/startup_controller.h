#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/controllers/startup_services.h"
#include "client/services/observable.h"
#include "client/services/window_control.h"
#include "platform/async/event.h"
#include "platform/async/scope.h"
#include "platform/async/shared.h"
#include "platform/async/task.h"

namespace client {

class UiScale;

enum class AppScreenState { loading, error, unauth, auth };

// The start of the program after the first frame, and its end. Finds out in parallel whether
// the user is signed in and which API route to use while it sets the window up (once per
// process), then picks the first screen; the look for a core left by an earlier run follows
// once that screen is drawn, and core starts wait for it. Also the two process-level reactions: back
// to sign-in on an expired session, and the clean exit (at most 6 s for the engine).
class StartupController {
 public:
  static constexpr std::chrono::milliseconds exitLimit{6000};
  static constexpr std::chrono::milliseconds secondStopDelay{3000};

  // What the view does for start-up.
  struct View {
    // Replaces every page by the sign-in page and, after its first frame, shows the
    // session-expired warning on it; false when there is no view (any more) to do it in.
    std::function<bool()> replaceAllWithSignIn;
    // Runs the given step once the screen just chosen has been drawn; none: the step runs at
    // once.
    std::function<void(std::function<void()>)> afterDrawn;
  };

  // `startedAt` is when the process began (the start-up stopwatch), on async::clock(); `scale`
  // sizes the window.
  StartupController(StartupServices& services, WindowControl& window, const UiScale& scale,
                    std::string title, std::chrono::steady_clock::time_point startedAt);
  ~StartupController();
  StartupController(const StartupController&) = delete;
  StartupController& operator=(const StartupController&) = delete;

  void setView(View view) { _view = std::move(view); }

  Observable<AppScreenState> screenState{AppScreenState::loading};
  // The translation key of the error screen's message; set with the error state.
  std::optional<std::string> errorKey() const { return _errorKey; }
  // The loading screen's status line; never reset, so a retry shows the last one.
  Observable<std::string> statusKey{std::string()};

  bool bootstrapping() const { return _bootstrapping; }
  bool localInitDone() const { return _localInitDone; }

  // After the loading screen's first frame: starts the bootstrap without waiting for it.
  void start();
  async::Task<void> bootstrap();
  // Retry on the error screen: nothing while a bootstrap runs.
  void retry();
  // Back to sign-in after the panel client has logged out on an expired session.
  async::Task<void> handleSessionExpired();
  // The same, started in the controller's scope: what the panel client's handler slot calls.
  void onSessionExpired();
  // Hides the window and shuts the engine down (at most exitLimit). The window's close and a
  // platform exit request may both come: the clean-up runs once and both wait for it.
  async::Task<void> cleanupAndExit();
  // The window's close event: clean up, then let the window go.
  async::Task<void> onWindowClose();
  // The platform asks the program to end (the session ends): clean up, then `allowExit`.
  void onExitRequest(std::function<void()> allowExit);
  // SIGTERM, SIGINT or SIGHUP: the same as the close button.
  void onExitSignal();

  // "#RRGGBB" of the build's `theme` key (default "#22B83D") as opaque 0xAARRGGBB.
  static std::uint32_t seedColor(const std::optional<std::string>& theme);

 private:
  struct Timings;

  async::Task<void> localInit();
  async::Task<void> clearLeftoverCore();
  void clearLeftoverCoreOnceDrawn();
  async::Task<void> runCleanup();
  async::Task<void> finishLeftoverCoreThenShutDown();
  static async::Task<void> exitThen(StartupController* self, std::function<void()> allowExit);
  static async::Task<void> timed(async::Task<void> step, std::string name,
                                 std::shared_ptr<Timings> timings);
  static async::Task<void> resetProxy(StartupServices* services, std::shared_ptr<Timings> timings);
  long long sinceStart() const;
  void showError(std::string key);

  StartupServices& _services;
  WindowControl& _window;
  const UiScale& _scale;
  std::string _title;
  std::chrono::steady_clock::time_point _startedAt;
  View _view;
  std::optional<std::string> _errorKey;
  bool _bootstrapping = false;
  bool _localInitDone = false;
  std::optional<async::Shared<void>> _cleanup;
  // The stop of a core left by an earlier run and the core program's install: nothing the
  // first screen needs, so they wait until it is drawn, and core starts wait for them.
  std::optional<async::Shared<void>> _leftoverCore;
  async::Event _firstScreenDrawn;
  bool _drawnAsked = false;
  bool _exiting = false;
  async::Scope _scope;
};

}  // namespace client
