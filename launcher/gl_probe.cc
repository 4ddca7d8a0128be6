#include "launcher/gl_probe.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace {

// Set only in the probe's environment.
constexpr const char* kProbeVariable = "LAUNCHER_GL_PROBE";

}  // namespace

bool gl_probe_requested(void) { return g_getenv(kProbeVariable) != nullptr; }

int gl_probe_main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("cannot open the display", stdout);
    return 1;
  }
  GdkWindowAttr attributes{};
  attributes.window_type = GDK_WINDOW_TOPLEVEL;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.width = 1;
  attributes.height = 1;
  attributes.override_redirect = TRUE;
  GdkWindow* window = gdk_window_new(nullptr, &attributes, GDK_WA_NOREDIR);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkGLContext) context = gdk_window_create_gl_context(window, &error);
  bool ok = context != nullptr && gdk_gl_context_realize(context, &error);
  if (!ok) std::fputs(error != nullptr ? error->message : "unknown error", stdout);
  return ok ? 0 : 1;
}

GSubprocess* gl_probe_start(void) {
  g_autoptr(GSubprocessLauncher) launcher =
      g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  g_subprocess_launcher_setenv(launcher, kProbeVariable, "1", TRUE);
  // An explicit argument vector of this very program, never a shell.
  const char* argv[] = {"/proc/self/exe", nullptr};
  return g_subprocess_launcher_spawnv(launcher, argv, nullptr);
}

bool gl_probe_finish(GSubprocess* probe, std::string* reason) {
  if (probe == nullptr) {
    *reason = "the probe could not be started";
    return false;
  }
  g_autofree char* out = nullptr;
  g_autoptr(GError) error = nullptr;
  if (!g_subprocess_communicate_utf8(probe, nullptr, nullptr, &out, nullptr, &error)) {
    *reason = error->message;
    return false;
  }
  if (g_subprocess_get_if_exited(probe) && g_subprocess_get_exit_status(probe) == 0) return true;
  // A driver that crashes the probe only costs the probe.
  *reason = out != nullptr && *out != '\0' ? out : "the probe ended abnormally";
  return false;
}
