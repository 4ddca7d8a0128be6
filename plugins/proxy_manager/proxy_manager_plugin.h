/*
 * Exports the proxy plug-in's registration function with C linkage.
 */
#pragma once
#include "engine/engine_plugin_registrar.h"

G_BEGIN_DECLS
__attribute__((visibility("default"))) void proxy_manager_plugin_register_with_registrar(
    EnginePluginRegistrar* registrar);
G_END_DECLS
