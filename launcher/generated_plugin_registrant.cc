/*
 * Connects the native plug-ins to one view. For each of them the registry is asked for a registrar
 * under the plug-in's name, and the plug-in's own register function then takes that registrar. The
 * application calls this once the view is realized, before giving it the focus.
 */
#include "launcher/generated_plugin_registrant.h"

#include "plugins/proxy_manager/proxy_manager_plugin.h"
#include "plugins/screen_retriever/screen_retriever_linux_plugin.h"
#include "plugins/system_tray/system_tray_plugin.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "plugins/window_manager/window_manager_plugin.h"

void fl_register_plugins(EnginePluginRegistry* registry) {
  // g_autoptr releases the registrars at the end of the function, last one first.
  g_autoptr(EnginePluginRegistrar) proxy_manager_registrar =
      engine_plugin_registry_get_registrar_for_plugin(registry, "ProxyManagerPlugin");
  // The reference held here ends when this function returns, so a plug-in that uses the registrar
  // afterwards needs a reference of its own.
  proxy_manager_plugin_register_with_registrar(proxy_manager_registrar);
  g_autoptr(EnginePluginRegistrar) screen_retriever_linux_registrar =
      engine_plugin_registry_get_registrar_for_plugin(registry, "ScreenRetrieverLinuxPlugin");
  screen_retriever_linux_plugin_register_with_registrar(screen_retriever_linux_registrar);
  g_autoptr(EnginePluginRegistrar) system_tray_registrar =
      engine_plugin_registry_get_registrar_for_plugin(registry, "SystemTrayPlugin");
  system_tray_plugin_register_with_registrar(system_tray_registrar);
  g_autoptr(EnginePluginRegistrar) url_launcher_registrar =
      engine_plugin_registry_get_registrar_for_plugin(registry, "UrlLauncherPlugin");
  url_launcher_plugin_register_with_registrar(url_launcher_registrar);
  // Declared last, so this registrar is released first and the proxy manager's last.
  g_autoptr(EnginePluginRegistrar) window_manager_registrar =
      engine_plugin_registry_get_registrar_for_plugin(registry, "WindowManagerPlugin");
  window_manager_plugin_register_with_registrar(window_manager_registrar);
}
