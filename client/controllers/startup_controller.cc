#include "client/controllers/startup_controller.h"

#include <exception>
#include <utility>
#include <vector>

#include "client/services/app_logger.h"
#include "client/services/desktop_window.h"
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
  std::exception_ptr failure;
  try {
    co_await tray;
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    co_await engine;
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);

  appLogger.d("[Startup] local init: pre " + std::to_string(pre) + " ms, " + timings->text());
}

async::Task<void> StartupController::timed(async::Task<void> step, std::string name,
                                           std::shared_ptr<Timings> timings) {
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
  std::exception_ptr failure;
  try {
    co_await services->clearSystemProxy();
  } catch (...) {
    failure = std::current_exception();
  }
  async::rethrowIfCancelled(failure);
  timings->record("proxy");
  appLogger.d("[Startup] system proxy reset done: " + std::to_string(millisSince(timings->start)) +
              " ms");
}

async::Task<void> StartupController::clearLeftoverCore() {
  co_await _firstScreenDrawn.wait();
  // The program is ending before the step began: nothing of it is wanted any more.
  if (_exiting) co_return;
  const Clock::time_point started = async::clock().steady_now();
  std::exception_ptr stopFailure;
  try {
    co_await _services.stopCore();
  } catch (...) {
    stopFailure = std::current_exception();
  }
  async::rethrowIfCancelled(stopFailure);
  std::exception_ptr installFailure;
  try {
    co_await _services.ensureCoreBinaryFromAssets();
  } catch (...) {
    installFailure = std::current_exception();
  }
  async::rethrowIfCancelled(installFailure);
  if (installFailure) {
    appLogger.i("sing-box binary pre-import failed: " + async::describe(installFailure));
  }
  appLogger.d("[Startup] leftover core check after the first screen: " +
              std::to_string(millisSince(started)) + " ms");
}

void StartupController::onSessionExpired() {
  _scope.spawn(handleSessionExpired(), "session expired");
}

async::Task<void> StartupController::handleSessionExpired() {
  appLogger.w("[Startup] session expired, back to login");
  std::exception_ptr failure;
  try {
    co_await _services.clearSystemProxy();
    co_await _services.stopCore();
  } catch (...) {
    failure = std::current_exception();
  }
  async::rethrowIfCancelled(failure);
  failure = nullptr;
  try {
    co_await _services.supportReset();
  } catch (...) {
    failure = std::current_exception();
  }
  async::rethrowIfCancelled(failure);

  if (!_view.replaceAllWithSignIn || !_view.replaceAllWithSignIn()) co_return;

  // A core started by a request that was still under way when the session ended may come up
  // after the stop above: look once more when things have settled.
  co_await async::sleep(secondStopDelay);
  failure = nullptr;
  try {
    std::optional<std::string> token = co_await _services.getAuthToken();
    if (!token) {
      bool running = co_await _services.isCoreRunning();
      if (running) co_await _services.stopCore();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  async::rethrowIfCancelled(failure);
}

async::Task<void> StartupController::cleanupAndExit() {
  if (!_cleanup) _cleanup = _scope.start(runCleanup());
  async::Shared<void> cleanup = *_cleanup;
  co_await cleanup;
}

async::Task<void> StartupController::runCleanup() {
  _exiting = true;
  std::exception_ptr failure;
  try {
    co_await _window.hide();
  } catch (...) {
    failure = std::current_exception();
  }
  async::rethrowIfCancelled(failure);
  failure = nullptr;
  try {
    co_await async::withTimeout(finishLeftoverCoreThenShutDown(), exitLimit);
  } catch (...) {
    failure = std::current_exception();
  }
  async::rethrowIfCancelled(failure);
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
  std::exception_ptr failure;
  try {
    co_await _window.setPreventClose(false);
  } catch (...) {
    failure = std::current_exception();
  }
  async::rethrowIfCancelled(failure);
  failure = nullptr;
  try {
    co_await _window.destroy();
  } catch (...) {
    failure = std::current_exception();
  }
  async::rethrowIfCancelled(failure);
}

}  // namespace client
