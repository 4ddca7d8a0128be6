#pragma once
// The compiled client the engine runs: where its library lies and the arguments its entry
// point is given.
#include <glib-object.h>

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(EngineProject, engine_project, ENGINE, PROJECT, GObject)

// The client library is lib/libclient.so in the directory of the running program.
EngineProject* engine_project_new(void);

// Starts loading the client library beside the program on a thread of its own, at once: linking
// its many libraries then overlaps the toolkit's own start, and the view's load later finds it in
// place (or waits for the rest). A library that cannot be loaded is left for the view to report.
void engine_project_preload_client(void);

// Copies a NULL-terminated vector (NULL stands for an empty one).
void engine_project_set_entrypoint_arguments(EngineProject* project, char** argv);

// Borrowed; never NULL.
char** engine_project_get_entrypoint_arguments(EngineProject* project);
const char* engine_project_get_client_library_path(EngineProject* project);

G_END_DECLS
