/*
 * Puts an engine view in a GTK window for each test, registers the plug-ins on it and lets the
 * test call their channels. SetUp ends only once the window is mapped, call() then sends through
 * the messenger taken from the view, and TearDown destroys what is left. Waiting is done by
 * running the main loop.
 */
#include "view_fixture.h"

#include <optional>

#include "plugins/proxy_manager/proxy_manager_plugin.h"
#include "plugins/screen_retriever/screen_retriever_linux_plugin.h"
#include "plugins/system_tray/system_tray_plugin.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "plugins/window_manager/window_manager_plugin.h"
#include "platform/async/run.h"

namespace launcher_test {

namespace {

void registerPlugin(EngineView* view, const char* name, void (*entry)(EnginePluginRegistrar*)) {
  g_autoptr(EnginePluginRegistrar) registrar =
      engine_plugin_registry_get_registrar_for_plugin(ENGINE_PLUGIN_REGISTRY(view), name);
  entry(registrar);
}

}  // namespace

void ViewFixture::SetUp() {
  window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // GTK nulls the field when the window is destroyed, so tests can wait for that and TearDown does
  // not destroy it twice.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
  gtk_window_set_default_size(window, 400, 647);
  g_autoptr(EngineProject) project = engine_project_new();
  view = engine_view_new(project);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Connected before the view is realized, so the first frame cannot be missed; swapped, so
  // gtk_widget_show receives the window.
  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(gtk_widget_show), window);
  gtk_widget_realize(GTK_WIDGET(view));
  registerPlugin(view, "ProxyManagerPlugin", proxy_manager_plugin_register_with_registrar);
  registerPlugin(view, "ScreenRetrieverLinuxPlugin", screen_retriever_linux_plugin_register_with_registrar);
  registerPlugin(view, "SystemTrayPlugin", system_tray_plugin_register_with_registrar);
  registerPlugin(view, "UrlLauncherPlugin", url_launcher_plugin_register_with_registrar);
  registerPlugin(view, "WindowManagerPlugin", window_manager_plugin_register_with_registrar);
  messenger = engine_view_get_messenger(view);
  ASSERT_TRUE(async::pumpUntil([this] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
}

void ViewFixture::TearDown() {
  if (window) gtk_widget_destroy(GTK_WIDGET(window));
  // Runs what the destruction left queued, without blocking, so it does not reach the next test.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

engine::MethodResponse ViewFixture::call(const std::string& channel, const std::string& method,
                                         nlohmann::json args) {
  engine::MethodChannel methods(*messenger, channel);
  // Shared, so that an answer after the limit has nowhere dangling to go.
  auto response = std::make_shared<std::optional<engine::MethodResponse>>();
  methods.invokeMethod(method, std::move(args), [response](engine::MethodResponse answer) { *response = answer; });
  if (!async::pumpUntil([&] { return response->has_value(); })) {
    // A missing answer becomes a failure naming the call, such as "window_manager.show gave no
    // answer".
    return engine::MethodResponse::failure("test_timeout", channel + "." + method + " gave no answer");
  }
  return **response;
}

}  // namespace launcher_test
