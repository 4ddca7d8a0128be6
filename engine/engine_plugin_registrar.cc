/*
 * Gives a plug-in access to its view without keeping that view alive. For the engine's view, a
 * registry lookup builds a new registrar from the view, the plug-in's name and the view's
 * messenger. The view is held by weak pointer, so once it is gone the getter returns NULL and a
 * plug-in offered for adoption is destroyed at once.
 */
#include "engine/engine_plugin_registrar.h"

#include "engine/engine_view.h"

struct _EnginePluginRegistrar {
  GObject parent_instance;
  GtkWidget* view;  // weak pointer: cleared when the view is finalized
  char* name;
  // Borrowed, and not cleared with the view: the view's messenger stays allocated for the whole
  // process, though it is closed when the view is disposed.
  engine::Messenger* messenger;
};

G_DEFINE_TYPE(EnginePluginRegistrar, engine_plugin_registrar, G_TYPE_OBJECT)

G_DEFINE_INTERFACE(EnginePluginRegistry, engine_plugin_registry, G_TYPE_OBJECT)

static void engine_plugin_registry_default_init(EnginePluginRegistryInterface*) {}

EnginePluginRegistrar* engine_plugin_registry_get_registrar_for_plugin(EnginePluginRegistry* registry,
                                                                       const gchar* name) {
  g_return_val_if_fail(ENGINE_IS_PLUGIN_REGISTRY(registry), nullptr);
  return ENGINE_PLUGIN_REGISTRY_GET_IFACE(registry)->get_registrar_for_plugin(registry, name);
}

static void engine_plugin_registrar_dispose(GObject* object) {
  EnginePluginRegistrar* self = ENGINE_PLUGIN_REGISTRAR(object);
  if (self->view) {
    // Without this the view would later write NULL into a freed registrar. Dispose may run more
    // than once; the cleared field makes a second run skip the step.
    g_object_remove_weak_pointer(G_OBJECT(self->view), reinterpret_cast<gpointer*>(&self->view));
    self->view = nullptr;
  }
  G_OBJECT_CLASS(engine_plugin_registrar_parent_class)->dispose(object);
}

static void engine_plugin_registrar_finalize(GObject* object) {
  g_free(ENGINE_PLUGIN_REGISTRAR(object)->name);
  G_OBJECT_CLASS(engine_plugin_registrar_parent_class)->finalize(object);
}

static void engine_plugin_registrar_class_init(EnginePluginRegistrarClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = engine_plugin_registrar_dispose;
  G_OBJECT_CLASS(klass)->finalize = engine_plugin_registrar_finalize;
}

static void engine_plugin_registrar_init(EnginePluginRegistrar*) {}

EnginePluginRegistrar* engine_plugin_registrar_new(GtkWidget* view, const gchar* name,
                                                   engine::Messenger* messenger) {
  auto* self = ENGINE_PLUGIN_REGISTRAR(g_object_new(engine_plugin_registrar_get_type(), nullptr));
  self->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&self->view));
  self->name = g_strdup(name);
  self->messenger = messenger;
  return self;
}

const gchar* engine_plugin_registrar_get_name(EnginePluginRegistrar* registrar) {
  g_return_val_if_fail(ENGINE_IS_PLUGIN_REGISTRAR(registrar), nullptr);
  return registrar->name;
}

GtkWidget* engine_plugin_registrar_get_view(EnginePluginRegistrar* registrar) {
  g_return_val_if_fail(ENGINE_IS_PLUGIN_REGISTRAR(registrar), nullptr);
  return registrar->view;
}

engine::Messenger* engine_plugin_registrar_get_messenger(EnginePluginRegistrar* registrar) {
  g_return_val_if_fail(ENGINE_IS_PLUGIN_REGISTRAR(registrar), nullptr);
  return registrar->messenger;
}

// With a valid registrar the plug-in's ownership leaves the caller on both paths, so the caller
// must not free it and may find it already destroyed on return.
void engine_plugin_registrar_adopt_plugin(EnginePluginRegistrar* registrar, gpointer plugin,
                                          GDestroyNotify destroy) {
  g_return_if_fail(ENGINE_IS_PLUGIN_REGISTRAR(registrar));
  if (!registrar->view) {
    destroy(plugin);
    return;
  }
  // A view in the middle of its dispose can still be set here; engine_view_adopt_plugin checks its
  // own alive flag and destroys the plug-in in that case.
  engine_view_adopt_plugin(ENGINE_VIEW(registrar->view), plugin, destroy);
}
