#include "client/controllers/startup_controller.h"

#include <exception>
#include <utility>
#include <vector>

#include "client/services/app_logger.h"
#include "client/services/desktop_window.h"
#include "platform/async/attempt.h"
#include "platform/async/cancel.h"
#include "platform/async/clock.h"
#include "platform/async/failure.h"
#include "platform/async/time.h"

namespace client {
namespace {

using Clock = std::chrono::steady_clock;

long long millisSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(async::clock().steady_now() - t)
      .count();
}

// One guard for both: a proxy that cannot be cleared leaves the core running.
async::Task<void> shutDownEngine(StartupServices* services) {
  co_await services->clearSystemProxy();
  co_await services->stopCore();
}

// A core that came up after the session ended, with no one signed in, is stopped.
async::Task<void> stopCoreWithoutSession(StartupServices* services) {
  std::optional<std::string> token = co_await services->getAuthToken();
  if (!token) {
    bool running = co_await services->isCoreRunning();
    if (running) co_await services->stopCore();
  }
}

}  // namespace

// Step name → milliseconds, in the order the steps ended.
struct StartupController::Timings {
  Clock::time_point start = async::clock().steady_now();
  std::vector<std::pair<std::string, long long>> entries;

  void record(const std::string& name) { entries.emplace_back(name, millisSince(start)); }
  std::string text() const {
    std::string out = "{";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i) out += ", ";
      out += entries[i].first + ": " + std::to_string(entries[i].second);
    }
    return out + "}";
  }
};

StartupController::StartupController(StartupServices& services, WindowControl& window,
                                     std::string title, Clock::time_point startedAt)
    : _services(services), _window(window), _title(std::move(title)), _startedAt(startedAt) {}

StartupController::~StartupController() = default;

long long StartupController::sinceStart() const { return millisSince(_startedAt); }

std::uint32_t StartupController::seedColor(const std::optional<std::string>& theme) {
  std::string text = theme.value_or("#22B83D");
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  try {
    std::size_t used = 0;
    unsigned long value = std::stoul("FF" + text, &used, 16);
    if (used == text.size() + 2 && value <= 0xFFFFFFFFul) return static_cast<std::uint32_t>(value);
  } catch (const std::exception&) {
  }
  // A build setting that is not a colour must not stop the program: the default seed then.
  return 0xFF22B83D;
}

void StartupController::start() { _scope.spawn(bootstrap(), "startup bootstrap"); }

void StartupController::retry() {
  if (_bootstrapping) return;
  _errorKey.reset();
  screenState.set(AppScreenState::loading);
  _scope.spawn(bootstrap(), "startup retry");
}

void StartupController::showError(std::string key) {
  _errorKey = std::move(key);
  screenState.set(AppScreenState::error);
}

async::Task<void> StartupController::bootstrap() {
  if (_bootstrapping) co_return;
  _bootstrapping = true;
  std::optional<AppScreenState> chosen;
  // Caught by hand: the flag is cleared even when the scope stops, so a retry can start again.
  std::exception_ptr failure;
  try {
    async::Shared<bool> restored = _scope.start(_services.restoreApiRoute());
    async::Shared<std::optional<std::string>> token = _scope.start(_services.getAuthToken());
    if (!_localInitDone) {
      co_await localInit();
      _localInitDone = true;
      // Held from before the first screen on: the dashboard may start the core at once.
      _leftoverCore = _scope.start(clearLeftoverCore());
      _services.holdCoreStartsUntil(*_leftoverCore);
    }
    bool routeRestored = co_await restored;
    std::optional<std::string> stored = co_await token;

    bool searched = false;
    if (stored) {
      chosen = AppScreenState::auth;
    } else if (routeRestored) {
      chosen = AppScreenState::unauth;
    } else if (_services.activeApiBase() && !_services.offlineMode()) {
      chosen = AppScreenState::unauth;
    } else {
      statusKey.set("app.connecting_server");
      searched = true;
      std::optional<std::string> base = co_await _services.initApi();
      chosen = base ? AppScreenState::unauth : AppScreenState::error;
    }
    if (chosen != AppScreenState::error && !searched) _services.revalidateApiRoute();

    std::optional<std::string> api = _services.activeApiBase();
    appLogger.i(std::string("[Startup] ") + (stored ? "signed in" : "signed out") + ", API: " +
                (api ? *api : std::string("pending")) + ", " + std::to_string(sinceStart()) +
                " ms");
  } catch (...) {
    failure = std::current_exception();
  }
  _bootstrapping = false;
  if (failure) {
    if (async::isCancellation(failure)) std::rethrow_exception(failure);
    // A failed step must not leave the spinner up for good: the error screen offers Retry,
    // which runs local init again when it was local init that failed.
    showError("app.init_failed");
    clearLeftoverCoreOnceDrawn();
    std::rethrow_exception(failure);
  }
  if (chosen == AppScreenState::error) {
    showError("app.server_unreachable");
  } else {
    screenState.set(*chosen);
  }
  clearLeftoverCoreOnceDrawn();
}

void StartupController::clearLeftoverCoreOnceDrawn() {
  if (!_leftoverCore || std::exchange(_drawnAsked, true)) return;
  if (_view.afterDrawn) {
    _view.afterDrawn([this] { _firstScreenDrawn.set(); });
  } else {
    _firstScreenDrawn.set();
  }
}

async::Task<void> StartupController::localInit() {
  statusKey.set("app.initializing");
  auto timings = std::make_shared<Timings>();
  long long pre = sinceStart();

  co_await setupDesktopWindow(_window, _title);
  _window.setCloseHandler([this] { _scope.spawn(onWindowClose(), "window close"); });
  timings->record("window");

  statusKey.set("app.preparing_engine");
  _scope.spawn(resetProxy(&_services, timings), "startup proxy reset");
  async::Shared<void> tray = _scope.start(timed(_services.trayInit(), "tray", timings));
  async::Shared<void> engine = _scope.start(timed(_services.logLastExitReport(), "engine", timings));
  // Both are awaited before either failure is passed on.
  async::Outcome<void> trayDone = co_await async::attempt(tray.join());
  async::Outcome<void> engineDone = co_await async::attempt(engine.join());
  trayDone.rethrow();
  engineDone.rethrow();

  appLogger.d("[Startup] local init: pre " + std::to_string(pre) + " ms, " + timings->text());
}

async::Task<void> StartupController::timed(async::Task<void> step, std::string name,
                                           std::shared_ptr<Timings> timings) {
  // Caught by hand: the step's time is recorded however it ended, a stop of the scope included.
  std::exception_ptr failure;
  try {
    co_await std::move(step);
  } catch (...) {
    failure = std::current_exception();
  }
  timings->record(name);
  if (failure) std::rethrow_exception(failure);
}

async::Task<void> StartupController::resetProxy(StartupServices* services,
                                                std::shared_ptr<Timings> timings) {
  (void)co_await async::attempt(services->clearSystemProxy());
  timings->record("proxy");
  appLogger.d("[Startup] system proxy reset done: " + std::to_string(millisSince(timings->start)) +
              " ms");
}

async::Task<void> StartupController::clearLeftoverCore() {
  co_await _firstScreenDrawn.wait();
  // The program is ending before the step began: nothing of it is wanted any more.
  if (_exiting) co_return;
  const Clock::time_point started = async::clock().steady_now();
  (void)co_await async::attempt(_services.stopCore());
  async::Outcome<void> installed = co_await async::attempt(_services.ensureCoreBinaryFromAssets());
  if (!installed) appLogger.i("sing-box binary pre-import failed: " + installed.describe());
  appLogger.d("[Startup] leftover core check after the first screen: " +
              std::to_string(millisSince(started)) + " ms");
}

void StartupController::onSessionExpired() {
  _scope.spawn(handleSessionExpired(), "session expired");
}

async::Task<void> StartupController::handleSessionExpired() {
  appLogger.w("[Startup] session expired, back to login");
  (void)co_await async::attempt(shutDownEngine(&_services));
  (void)co_await async::attempt(_services.supportReset());

  if (!_view.replaceAllWithSignIn || !_view.replaceAllWithSignIn()) co_return;

  // A core started by a request that was still under way when the session ended may come up
  // after the stop above: look once more when things have settled.
  co_await async::sleep(secondStopDelay);
  (void)co_await async::attempt(stopCoreWithoutSession(&_services));
}

async::Task<void> StartupController::cleanupAndExit() {
  if (!_cleanup) _cleanup = _scope.start(runCleanup());
  async::Shared<void> cleanup = *_cleanup;
  co_await cleanup;
}

async::Task<void> StartupController::runCleanup() {
  _exiting = true;
  (void)co_await async::attempt(_window.hide());
  (void)co_await async::attempt(async::withTimeout(finishLeftoverCoreThenShutDown(), exitLimit));
}

async::Task<void> StartupController::finishLeftoverCoreThenShutDown() {
  // A leftover-core step that has begun is let finish, so that the stop of an earlier run's
  // core and the core program's install are not cut off half-way (nor its worker threads left
  // running into the process's end); one still waiting for the first frame ends at once.
  if (_leftoverCore && !_leftoverCore->done()) {
    _firstScreenDrawn.set();
    // How the step ended is no concern of the exit; only the exit's own cancellation is.
    co_await async::whenEnded(*_leftoverCore);
  }
  co_await _services.shutdownCoreForExit();
}

void StartupController::onExitRequest(std::function<void()> allowExit) {
  _scope.spawn(exitThen(this, std::move(allowExit)), "exit request");
}

void StartupController::onExitSignal() { _scope.spawn(onWindowClose(), "exit signal"); }

async::Task<void> StartupController::exitThen(StartupController* self,
                                              std::function<void()> allowExit) {
  co_await self->cleanupAndExit();
  if (allowExit) allowExit();
}

async::Task<void> StartupController::onWindowClose() {
  co_await cleanupAndExit();
  (void)co_await async::attempt(_window.setPreventClose(false));
  (void)co_await async::attempt(_window.destroy());
}

}  // namespace client
