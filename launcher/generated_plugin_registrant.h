#pragma once
#include "engine/engine_plugin_registrar.h"

// Registers the native plug-ins the client reaches over the view's method channels.
void fl_register_plugins(EnginePluginRegistry* registry);
