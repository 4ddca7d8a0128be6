#include "launcher/gl_probe.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <sys/resource.h>

#include <cstdio>

namespace {

// Set only in the probe's environment.
constexpr const char* kGlProbeVariable = "LAUNCHER_GL_PROBE";

struct GlProbeWait {
  GlProbeDone done;
  gpointer data;
};

void glProbeEnded(GObject* source, GAsyncResult* result, gpointer user_data) {
  auto* wait = static_cast<GlProbeWait*>(user_data);
  GSubprocess* probe = G_SUBPROCESS(source);
  g_autofree char* out = nullptr;
  g_autoptr(GError) error = nullptr;
  bool ok = false;
  std::string reason;
  if (!g_subprocess_communicate_utf8_finish(probe, result, &out, nullptr, &error)) {
    reason = error->message;
  } else if (g_subprocess_get_if_exited(probe) && g_subprocess_get_exit_status(probe) == 0) {
    ok = true;
  } else {
    // A driver that crashes the probe only costs the probe.
    reason = out != nullptr && *out != '\0' ? out : "the probe ended abnormally";
  }
  wait->done(ok, reason, wait->data);
  delete wait;
}

}  // namespace

bool gl_probe_requested(void) { return g_getenv(kGlProbeVariable) != nullptr; }

std::optional<std::string> gl_probe_display_lacks_gl(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    int opcode = 0, event = 0, error = 0;
    // A plain X request: asking GLX itself would load the GL libraries into this process.
    if (!XQueryExtension(gdk_x11_display_get_xdisplay(display), "GLX", &opcode, &event, &error)) {
      return "the display has no GLX extension";
    }
  }
#endif
  return std::nullopt;
}

int gl_probe_main(int argc, char** argv) {
  // Nobody waits for the answer, while the program's own start-up runs beside it.
  setpriority(PRIO_PROCESS, 0, 10);
  // GDK alone: the context is GDK's, and GTK's settings and themes would only cost time.
  if (!gdk_init_check(&argc, &argv)) {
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
  g_subprocess_launcher_setenv(launcher, kGlProbeVariable, "1", TRUE);
  // An explicit argument vector of this very program, never a shell.
  const char* argv[] = {"/proc/self/exe", nullptr};
  return g_subprocess_launcher_spawnv(launcher, argv, nullptr);
}

void gl_probe_wait_async(GSubprocess* probe, GlProbeDone done, gpointer data) {
  if (probe == nullptr) {
    done(false, "the probe could not be started", data);
    return;
  }
  g_subprocess_communicate_utf8_async(probe, nullptr, nullptr, glProbeEnded, new GlProbeWait{done, data});
}
