#include "engine/engine_view.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/client_entry.h"
#include "engine/renderer.h"
#include "engine/main_loop_messenger.h"

namespace {

using ClientEntry = void (*)(engine::ClientHost*);

struct ViewState {
  // Deliberately never freed: the client's process-wide services keep channels on it and are
  // destroyed only at exit, after the view.
  engine::MainLoopMessenger* messenger = new engine::MainLoopMessenger();
  engine::ClientHost host;
  std::vector<std::pair<gpointer, GDestroyNotify>> plugins;
  // Cleared on dispose, so callbacks still queued find out that the view is gone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  bool clientStarted = false;
  bool firstFrameQueued = false;
  bool firstFrameEmitted = false;
};

enum { kSignalFirstFrame, kSignalCount };
guint g_signals[kSignalCount];

}  // namespace

struct _EngineView {
  GtkBin parent_instance;
  EngineProject* project;
  GdkRGBA background;
  ViewState* state;
};

static void engine_view_registry_iface_init(EnginePluginRegistryInterface* iface);

G_DEFINE_TYPE_WITH_CODE(EngineView, engine_view, GTK_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(engine_plugin_registry_get_type(),
                                              engine_view_registry_iface_init))

namespace {

// Runs fn at default priority unless the view has gone away by then.
void postToView(EngineView* view, void (*fn)(EngineView*)) {
  struct Job {
    EngineView* view;
    std::weak_ptr<bool> alive;
    void (*fn)(EngineView*);
  };
  auto* job = new Job{view, view->state->alive, fn};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        if (auto alive = job->alive.lock(); alive && *alive) job->fn(job->view);
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<Job*>(data); });
}

void emitFirstFrame(EngineView* view) {
  if (view->state->firstFrameEmitted) return;
  view->state->firstFrameEmitted = true;
  g_signal_emit(view, g_signals[kSignalFirstFrame], 0);
}

// Without its client the program has nothing to show: it ends at once and says so in its exit
// status, rather than running on without a window or reporting success.
[[noreturn]] void failClient(const std::string& why) {
  g_critical("cannot start the client: %s", why.c_str());
  std::exit(EXIT_FAILURE);
}

void startClient(EngineView* view) {
  ViewState* state = view->state;
  if (state->clientStarted) return;
  state->clientStarted = true;

  const char* path = engine_project_get_client_library_path(view->project);
  // The library stays loaded for the life of the process: its static objects outlive the view.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) failClient(dlerror());
  auto entry = reinterpret_cast<ClientEntry>(dlsym(handle, ENGINE_CLIENT_ENTRY_SYMBOL));
  if (!entry) failClient(std::string(path) + " has no " ENGINE_CLIENT_ENTRY_SYMBOL);

  engine::ClientHost& host = state->host;
  host.arguments.clear();
  for (char** arg = engine_project_get_entrypoint_arguments(view->project); *arg; ++arg) {
    host.arguments.emplace_back(*arg);
  }
  host.root = GTK_WIDGET(view);
  host.renderer = engine::rendererFromEnvironment();
  host.messenger = state->messenger;
  host.firstFrameReady = [view, alive = std::weak_ptr<bool>(state->alive)]() {
    auto live = alive.lock();
    if (!live || !*live || view->state->firstFrameQueued) return;
    view->state->firstFrameQueued = true;
    // After the client's own call has returned, so its first screen is complete when the window
    // is shown.
    postToView(view, emitFirstFrame);
  };
  entry(&host);
}

void engine_view_realize(GtkWidget* widget) {
  GTK_WIDGET_CLASS(engine_view_parent_class)->realize(widget);
  // Started from the main loop rather than here, so that the launcher has finished setting the
  // window up and registered the plug-ins before the client's first call.
  postToView(ENGINE_VIEW(widget), startClient);
}

gboolean engine_view_draw(GtkWidget* widget, cairo_t* cr) {
  const GdkRGBA& bg = ENGINE_VIEW(widget)->background;
  cairo_save(cr);
  cairo_set_source_rgba(cr, bg.red, bg.green, bg.blue, bg.alpha);
  cairo_paint(cr);
  cairo_restore(cr);
  return GTK_WIDGET_CLASS(engine_view_parent_class)->draw(widget, cr);
}

void releasePlugins(ViewState* state) {
  auto plugins = std::move(state->plugins);
  for (auto it = plugins.rbegin(); it != plugins.rend(); ++it) it->second(it->first);
}

void engine_view_dispose(GObject* object) {
  EngineView* self = ENGINE_VIEW(object);
  if (self->state) {
    *self->state->alive = false;
    releasePlugins(self->state);
    self->state->messenger->close();
  }
  g_clear_object(&self->project);
  G_OBJECT_CLASS(engine_view_parent_class)->dispose(object);
}

void engine_view_finalize(GObject* object) {
  EngineView* self = ENGINE_VIEW(object);
  delete self->state;
  self->state = nullptr;
  G_OBJECT_CLASS(engine_view_parent_class)->finalize(object);
}

EnginePluginRegistrar* engine_view_get_registrar_for_plugin(EnginePluginRegistry* registry,
                                                            const gchar* name) {
  EngineView* self = ENGINE_VIEW(registry);
  return engine_plugin_registrar_new(GTK_WIDGET(self), name, self->state->messenger);
}

}  // namespace

static void engine_view_registry_iface_init(EnginePluginRegistryInterface* iface) {
  iface->get_registrar_for_plugin = engine_view_get_registrar_for_plugin;
}

static void engine_view_class_init(EngineViewClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = engine_view_dispose;
  G_OBJECT_CLASS(klass)->finalize = engine_view_finalize;
  GTK_WIDGET_CLASS(klass)->realize = engine_view_realize;
  GTK_WIDGET_CLASS(klass)->draw = engine_view_draw;
  g_signals[kSignalFirstFrame] = g_signal_new("first-frame", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                                              0, nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
}

static void engine_view_init(EngineView* self) {
  self->state = new ViewState();
  self->background = GdkRGBA{0.0, 0.0, 0.0, 1.0};
  gtk_widget_set_hexpand(GTK_WIDGET(self), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(self), TRUE);
}

EngineView* engine_view_new(EngineProject* project) {
  g_return_val_if_fail(ENGINE_IS_PROJECT(project), nullptr);
  auto* self = ENGINE_VIEW(g_object_new(engine_view_get_type(), nullptr));
  self->project = ENGINE_PROJECT(g_object_ref(project));
  return self;
}

void engine_view_set_background_color(EngineView* view, const GdkRGBA* color) {
  g_return_if_fail(ENGINE_IS_VIEW(view) && color);
  view->background = *color;
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

void engine_view_adopt_plugin(EngineView* view, gpointer plugin, GDestroyNotify destroy) {
  g_return_if_fail(ENGINE_IS_VIEW(view));
  if (!view->state || !*view->state->alive) {
    destroy(plugin);
    return;
  }
  view->state->plugins.emplace_back(plugin, destroy);
}

engine::Messenger* engine_view_get_messenger(EngineView* view) {
  g_return_val_if_fail(ENGINE_IS_VIEW(view), nullptr);
  return view->state->messenger;
}
