// The client's entry point, called by the engine once the window is set up and the plug-ins are
// registered. Puts the process-wide services in order, shows the loading screen, and hands over
// to start-up (StartupController), which picks the first screen.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtkmm/bin.h>
#include <gtkmm/main.h>

#include "client/app_context.h"
#include "client/components/channel_screen_info.h"
#include "client/components/channel_url_opener.h"
#include "client/services/singbox/channel_system_proxy.h"
#include "client/components/channel_window_control.h"
#include "client/components/toolkit_error_hook.h"
#include "client/config.h"
#include "client/controllers/app_startup_services.h"
#include "client/controllers/prefs_backed_state.h"
#include "client/controllers/startup_controller.h"
#include "client/screens/app_pages.h"
#include "client/screens/first_screens.h"
#include "client/screens/startup_app.h"
#include "client/screens/startup_failure_screen.h"
#include "client/services/app_logger.h"
#include "client/services/app_toast.h"
#include "client/services/crash_log.h"
#include "client/services/desktop_window.h"
#include "client/services/heap_setup.h"
#include "client/services/instance_lock.h"
#include "client/services/outside_text.h"
#include "engine/client_entry.h"
#include "platform/async/cancel.h"
#include "platform/async/clock.h"
#include "platform/async/failure.h"
#include "platform/async/scope.h"
#include "platform/async/worker.h"
#include "platform/glib/handles.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/support_dir.h"
#include "platform/process/process.h"

namespace client {
namespace {

// What lives as long as the process. The engine keeps the messenger until exit, so the
// channels may too; the views go with the root widget.
struct Client {
  // The program's preference file, read at its first use: start-up's, once the preference guard
  // has looked at the file. Made before the services, which keep their settings in it.
  prefs::Store prefs;
  // The services, first in and last out: everything below uses them.
  std::optional<AppContext> context;
  // The logger fills the context's log buffer until the context goes.
  std::optional<AppLogger::KeepIn> keptLog;
  std::chrono::steady_clock::time_point startupWatch;
  Gtk::Bin* root = nullptr;
  std::function<void()> firstFrameReady;
  std::unique_ptr<ChannelWindowControl> window;
  std::unique_ptr<ChannelScreenInfo> screens;
  std::optional<AppStartupServices> services;
  std::unique_ptr<StartupController> controller;
  std::unique_ptr<StartupApp> app;
  std::unique_ptr<StartupFailureScreen> failure;
  // Held from before any engine work until the process ends.
  std::optional<InstanceLock> instance;
  async::Scope scope;
};

Client& theClient() {
  static Client c;
  return c;
}

// How long the end of the program waits for work still running on worker threads (a core
// digest, a file write): past it the process ends anyway.
constexpr std::chrono::seconds workersAtExitLimit{3};

void dropViewsWithRoot(GtkWidget* root) {
  g_signal_connect(root, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     theClient().context->panel.state().sessionExpiredHandler = nullptr;
                     theClient().app.reset();
                     theClient().failure.reset();
                     // The process ends next: a worker thread still running then would use
                     // libraries (OpenSSL, the allocator's statics) while they are torn down.
                     if (!async::waitForWorkers(workersAtExitLimit)) {
                       appLogger.w("[Startup] worker threads still running at exit");
                     }
                   }),
                   nullptr);
}

async::Task<void> setUpFailureWindow(WindowControl* window, const UiScale* scale) {
  // Caught by hand: on this last path every failure is dropped unreported, a stop included.
  std::exception_ptr ignored;
  try {
    co_await setupDesktopWindow(*window, *scale, config().value("title", "App"));
    // Nothing to clean up on this path: the close button ends the process directly.
    co_await window->setPreventClose(false);
  } catch (...) {
    ignored = std::current_exception();
  }
}

async::Task<void> destroyWindow(WindowControl* window) {
  // Caught by hand: on this last path every failure is dropped unreported, a stop included.
  std::exception_ptr ignored;
  try {
    co_await window->destroy();
  } catch (...) {
    ignored = std::current_exception();
  }
}

// After an exception escaped a toolkit signal handler: end the program the way the close
// button does (the engine shut down, the desktop proxy cleared), once.
void exitAfterToolkitError() {
  static bool exiting = false;
  if (std::exchange(exiting, true)) return;
  Client& c = theClient();
  if (c.controller) {
    c.controller->onExitSignal();
  } else if (c.window) {
    c.scope.spawn(destroyWindow(c.window.get()), "exit after toolkit error");
  }
}

// The loading screen's spinner is the icon theme's symbolic SVG, which gdk-pixbuf reads with its
// SVG loader on the main thread while the first frame is drawn. Most of that is the loader's own
// set-up, the same for any document (the loader list, the module, the SVG library's first
// start): done on a thread of its own while start-up runs, it is in place by then.
void prepareSvgLoader() {
  auto load = [](gpointer) -> gpointer {
    static constexpr char kDocument[] = "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>";
    auto loader = glib::adopt(gdk_pixbuf_loader_new_with_type("svg", nullptr));
    if (!loader) return nullptr;
    gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(kDocument), sizeof kDocument - 1, nullptr);
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return nullptr;
  };
  if (GThread* thread = g_thread_try_new("svg-loader", load, nullptr, nullptr)) g_thread_unref(thread);
}

void showFailure(const std::string& error, StartupFailureScreen::CrashLogPath crashLogPath = [] { return CrashLog::path(); }) {
  Client& c = theClient();
  c.failure = std::make_unique<StartupFailureScreen>(error, std::move(crashLogPath));
  c.root->add(c.failure->widget());
  c.scope.spawn(setUpFailureWindow(c.window.get(), &c.context->scale), "failure window");
  c.firstFrameReady();
}

void showApp() {
  Client& c = theClient();
  c.controller = std::make_unique<StartupController>(*c.services, *c.window, c.context->scale,
                                                     config().value("title", "Demo App"),
                                                     c.startupWatch);
  Translate translate = [](const std::string& key) { return l10n::tr(key); };
  c.app = std::make_unique<StartupApp>(
      *c.root, *c.controller, c.context->scale, c.context->theme, c.context->log, c.context->toasts,
      makeFirstScreens(c.context->panel, translate, Toasts(c.context->toasts), makeAppPages(translate, *c.context)),
      translate);
  c.context->panel.state().sessionExpiredHandler = [] {
    Client& c = theClient();
    if (c.controller) c.controller->onSessionExpired();
  };
  c.firstFrameReady();
}

async::Task<void> run() {
  Client& c = theClient();
  std::optional<std::string> failure = co_await prepareLocalState(c.prefs, c.context->theme);
  if (failure) {
    showFailure(*failure);
    co_return;
  }
  // Before anything touches the core, the desktop proxy or the files of a copy already running.
  c.instance = InstanceLock::acquire(prefs::supportDir());
  if (!c.instance) {
    appLogger.w("[Startup] the client already runs for this user and data folder; this copy ends");
    showFailure(l10n::tr("app.already_running"), nullptr);
    co_return;
  }
  co_await c.context->scale.load(*c.screens);
  showApp();
}

}  // namespace
}  // namespace client

extern "C" void engine_client_main(engine::ClientHost* host) {
  using namespace client;
  proc::ignoreBrokenPipes();
  setUpHeap();
  Client& c = theClient();
  c.startupWatch = async::clock().steady_now();
  Gtk::Main::init_gtkmm_internals();
  // After the wrappers' type registrations, which would otherwise contend with the loader's.
  prepareSvgLoader();
  CrashLog::install();
  installToolkitErrorHook(exitAfterToolkitError);
  c.root = Glib::wrap(GTK_BIN(host->root));
  c.firstFrameReady = host->firstFrameReady;
  c.window = std::make_unique<ChannelWindowControl>(*host->messenger);
  c.screens = std::make_unique<ChannelScreenInfo>(*host->messenger);
  PanelClient::Settings panel;
  panel.textLookup = [](const std::string& key) { return l10n::tr(key); };
  panel.sessionHandling = true;
  c.context.emplace(c.prefs,
                    DesktopChannels{std::make_shared<ChannelSystemProxy>(*host->messenger), c.window.get(),
                                    host->messenger, std::make_shared<ChannelUrlOpener>(*host->messenger)},
                    std::move(panel));
  c.keptLog.emplace(c.context->log);
  c.services.emplace(c.context->panel, c.context->core, c.prefs);
  dropViewsWithRoot(host->root);
  c.scope.spawn(run(), "startup");
}
