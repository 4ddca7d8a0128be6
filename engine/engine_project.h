#pragma once
// The compiled client the engine runs: where its library lies and the arguments its entry
// point is given.
#include <glib-object.h>

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(EngineProject, engine_project, ENGINE, PROJECT, GObject)

// The client library is lib/libclient.so in the directory of the running program.
EngineProject* engine_project_new(void);

// Copies a NULL-terminated vector (NULL stands for an empty one).
void engine_project_set_entrypoint_arguments(EngineProject* project, char** argv);

// Borrowed; never NULL.
char** engine_project_get_entrypoint_arguments(EngineProject* project);
const char* engine_project_get_client_library_path(EngineProject* project);

G_END_DECLS
