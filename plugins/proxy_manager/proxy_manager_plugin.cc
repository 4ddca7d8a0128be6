/*
 * Plug-in entry point: creates the proxy channel on the registrar's messenger and passes its
 * ownership on through adoptPlugin.
 */
#include "plugins/proxy_manager/proxy_manager_plugin.h"

#include <memory>

#include "plugins/proxy_manager/proxy_manager_channel.h"

void proxy_manager_plugin_register_with_registrar(EnginePluginRegistrar* registrar) {
  auto* messenger = engine_plugin_registrar_get_messenger(registrar);
  engine::adoptPlugin(registrar, std::make_unique<engine::ProxyManagerChannel>(*messenger));
}
