/*
 * Exports the system tray plug-in's registration function with C linkage.
 */
#pragma once
#include "engine/engine_plugin_registrar.h"

G_BEGIN_DECLS
__attribute__((visibility("default"))) void system_tray_plugin_register_with_registrar(
    EnginePluginRegistrar* registrar);
G_END_DECLS
