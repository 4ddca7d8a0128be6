#pragma once
// The engine's view: a GTK widget that runs the client library inside itself and is the
// registry of the plug-ins that serve the client.
//
// Signal "first-frame" (no arguments): emitted once, after the client's first screen is in
// place; the window holding the view is meant to be shown then and not before.
#include <gtk/gtk.h>

#include "engine/engine_plugin_registrar.h"
#include "engine/engine_project.h"

#ifdef __cplusplus
#include "engine/messenger.h"
#endif

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(EngineView, engine_view, ENGINE, VIEW, GtkBin)

// The view keeps its own reference to the project. The client is loaded and started on the main
// loop once the view has been realised.
EngineView* engine_view_new(EngineProject* project);

void engine_view_set_background_color(EngineView* view, const GdkRGBA* color);

// Used by the registrar; plug-ins call engine_plugin_registrar_adopt_plugin().
void engine_view_adopt_plugin(EngineView* view, gpointer plugin, GDestroyNotify destroy);

G_END_DECLS

#ifdef __cplusplus
// The messenger of the view's channels; it lives as long as the process so that long-lived
// channel owners in the client never hold a dangling reference.
engine::Messenger* engine_view_get_messenger(EngineView* view);
#endif
