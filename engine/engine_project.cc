#include "engine/engine_project.h"

#include <gmodule.h>
#include <unistd.h>

#include <climits>
#include <string>

struct _EngineProject {
  GObject parent_instance;
  char** entrypointArguments;
  char* clientLibraryPath;
};

G_DEFINE_TYPE(EngineProject, engine_project, G_TYPE_OBJECT)

namespace {

// The client is found from the program's own file, not from the working directory or PATH, so a
// bundle works wherever it was unpacked.
char* clientLibraryBesideProgram() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string dir = ".";
  if (length > 0) {
    buffer[length] = '\0';
    g_autofree char* parent = g_path_get_dirname(buffer);
    dir = parent;
  }
  return g_build_filename(dir.c_str(), "lib", "libclient.so", nullptr);
}

gpointer preloadClientLibrary(gpointer data) {
  char* path = static_cast<char*>(data);
  // Through GModule, not dlopen itself: GModule's lock is then taken before the loader's, as on
  // the main thread, where GTK opens its modules meanwhile; a library's initialiser that opens a
  // module (libsoup's does) would otherwise deadlock against it. Never closed: the view's own
  // load takes the same library, which then stays for the process.
  g_module_open(path, G_MODULE_BIND_LOCAL);
  g_free(path);
  return nullptr;
}

void engine_project_finalize(GObject* object) {
  EngineProject* self = ENGINE_PROJECT(object);
  g_strfreev(self->entrypointArguments);
  g_free(self->clientLibraryPath);
  G_OBJECT_CLASS(engine_project_parent_class)->finalize(object);
}

}  // namespace

static void engine_project_class_init(EngineProjectClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = engine_project_finalize;
}

static void engine_project_init(EngineProject* self) {
  self->entrypointArguments = g_new0(char*, 1);
  self->clientLibraryPath = clientLibraryBesideProgram();
}

void engine_project_preload_client(void) {
  char* path = clientLibraryBesideProgram();
  GThread* thread = g_thread_try_new("client-preload", preloadClientLibrary, path, nullptr);
  if (thread) {
    g_thread_unref(thread);
  } else {
    g_free(path);
  }
}

EngineProject* engine_project_new(void) {
  return ENGINE_PROJECT(g_object_new(engine_project_get_type(), nullptr));
}

void engine_project_set_entrypoint_arguments(EngineProject* project, char** argv) {
  g_return_if_fail(ENGINE_IS_PROJECT(project));
  g_strfreev(project->entrypointArguments);
  project->entrypointArguments = argv ? g_strdupv(argv) : g_new0(char*, 1);
}

char** engine_project_get_entrypoint_arguments(EngineProject* project) {
  g_return_val_if_fail(ENGINE_IS_PROJECT(project), nullptr);
  return project->entrypointArguments;
}

const char* engine_project_get_client_library_path(EngineProject* project) {
  g_return_val_if_fail(ENGINE_IS_PROJECT(project), nullptr);
  return project->clientLibraryPath;
}
