#pragma once
// What a plug-in is given when it registers: the messenger its channels speak on, the view it
// serves, and a place to keep itself alive for as long as that view lives.
#include <gtk/gtk.h>

#ifdef __cplusplus
#include <memory>

#include "engine/messenger.h"
#endif

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(EnginePluginRegistrar, engine_plugin_registrar, ENGINE, PLUGIN_REGISTRAR, GObject)

G_DECLARE_INTERFACE(EnginePluginRegistry, engine_plugin_registry, ENGINE, PLUGIN_REGISTRY, GObject)

struct _EnginePluginRegistryInterface {
  GTypeInterface g_iface;
  EnginePluginRegistrar* (*get_registrar_for_plugin)(EnginePluginRegistry* registry, const gchar* name);
};

// A new registrar (full transfer) for the plug-in of that name.
EnginePluginRegistrar* engine_plugin_registry_get_registrar_for_plugin(EnginePluginRegistry* registry,
                                                                       const gchar* name);

const gchar* engine_plugin_registrar_get_name(EnginePluginRegistrar* registrar);

// The view the plug-in serves (borrowed), or NULL once the view is gone. Its top-level window is
// the program's window.
GtkWidget* engine_plugin_registrar_get_view(EnginePluginRegistrar* registrar);

// The view keeps `plugin` and calls destroy on it when the view goes away, before the messenger
// stops delivering.
void engine_plugin_registrar_adopt_plugin(EnginePluginRegistrar* registrar, gpointer plugin,
                                          GDestroyNotify destroy);

G_END_DECLS

#ifdef __cplusplus
// Internal to the engine: creates the registrar a view hands out.
EnginePluginRegistrar* engine_plugin_registrar_new(GtkWidget* view, const gchar* name,
                                                   engine::Messenger* messenger);

engine::Messenger* engine_plugin_registrar_get_messenger(EnginePluginRegistrar* registrar);

namespace engine {
template <class T>
void adoptPlugin(EnginePluginRegistrar* registrar, std::unique_ptr<T> plugin) {
  engine_plugin_registrar_adopt_plugin(registrar, plugin.release(),
                                       [](gpointer data) { delete static_cast<T*>(data); });
}
}  // namespace engine
#endif
