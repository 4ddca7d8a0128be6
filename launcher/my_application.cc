#include "launcher/my_application.h"

#include <pango/pangocairo.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "app_info/app_info.h"
#include "engine/engine_view.h"
#include "engine/renderer.h"
#include "launcher/generated_plugin_registrant.h"
#include "launcher/gl_probe.h"
#include "platform/glib/handles.h"

struct _MyApplication {
  GtkApplication parent_instance;
  // The program's arguments after its name, handed to the client; NULL until the command line
  // has been handled.
  char** entrypoint_arguments;
  // Whether OpenGL still has to be asked about once the window is on screen.
  gboolean gl_probe_wanted;
  // Running from the first frame until its answer; NULL otherwise.
  GSubprocess* gl_probe;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

namespace {

constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 647;

void fall_back_to_software(const std::string& reason) {
  g_warning("OpenGL unavailable (%s), falling back to the software renderer", reason.c_str());
  g_setenv(engine::kRendererVariable, engine::kSoftwareRenderer, TRUE);
}

// `data` is the reference start_gl_probe() took for the wait.
void gl_probe_answered(bool ok, const std::string& reason, gpointer data) {
  auto self = glib::adopt(MY_APPLICATION(data));
  g_clear_object(&self->gl_probe);
  if (!ok) fall_back_to_software(reason);
}

gboolean start_gl_probe(gpointer data) {
  MyApplication* self = MY_APPLICATION(data);
  self->gl_probe = gl_probe_start();
  gl_probe_wait_async(self->gl_probe, gl_probe_answered, g_object_ref(self));
  return G_SOURCE_REMOVE;
}

// Once the window has drawn its first picture. Until then the main loop waits for the frame
// clock now and then, and an idle source run in such a pause would fork the probe before the
// picture is out: the fork of a process this size, and the copies of the pages it then writes,
// would hold that picture back.
gboolean window_drawn_cb(GtkWidget* window, cairo_t*, gpointer data) {
  MyApplication* self = MY_APPLICATION(data);
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(window_drawn_cb), data);
  g_idle_add_full(G_PRIORITY_LOW, start_gl_probe, g_object_ref(self), g_object_unref);
  return FALSE;
}

void first_frame_cb(MyApplication* self, EngineView* view) {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (self->gl_probe_wanted) {
    self->gl_probe_wanted = FALSE;
    g_signal_connect_after(window, "draw", G_CALLBACK(window_drawn_cb), self);
  }
  gtk_widget_show(window);
}

// GNOME Shell and the Wayland compositors draw no title bar of their own that suits us, so the
// window brings its own there; other X11 window managers decorate it themselves.
bool use_header_bar(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window);
  if (GDK_IS_X11_SCREEN(screen)) {
    const gchar* wm_name = gdk_x11_screen_get_window_manager_name(screen);
    return g_strcmp0(wm_name, "GNOME Shell") == 0;
  }
#endif
  return true;
}

// Only when the variable is not set at all: a value, even an empty one, is the user's choice.
// A GL context in this process would have GTK draw the window through GL, and the driver's
// libraries and threads would slow the first frame and cost memory: a display without GLX is
// settled here at once, anything else by the probe process once the window is on screen.
void choose_renderer(MyApplication* self, GtkWindow* window) {
  if (g_getenv(engine::kRendererVariable) != nullptr) return;
  if (auto lacking = gl_probe_display_lacks_gl(gtk_widget_get_display(GTK_WIDGET(window)))) {
    fall_back_to_software(*lacking);
    return;
  }
  self->gl_probe_wanted = TRUE;
}

void my_application_activate(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));
  const char* title = app_info::title().c_str();

  if (use_header_bar(window)) {
    GtkHeaderBar* header_bar = GTK_HEADER_BAR(gtk_header_bar_new());
    gtk_widget_show(GTK_WIDGET(header_bar));
    gtk_header_bar_set_title(header_bar, title);
    gtk_header_bar_set_show_close_button(header_bar, TRUE);
    gtk_window_set_titlebar(window, GTK_WIDGET(header_bar));
  } else {
    gtk_window_set_title(window, title);
  }

  gtk_window_set_default_size(window, kWindowWidth, kWindowHeight);
  gtk_window_set_resizable(window, FALSE);

  choose_renderer(self, window);

  g_autoptr(EngineProject) project = engine_project_new();
  engine_project_set_entrypoint_arguments(project, self->entrypoint_arguments);

  EngineView* view = engine_view_new(project);
  GdkRGBA background;
  gdk_rgba_parse(&background, "#000000");
  engine_view_set_background_color(view, &background);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(first_frame_cb), self);
  gtk_widget_realize(GTK_WIDGET(view));

  fl_register_plugins(ENGINE_PLUGIN_REGISTRY(view));

  gtk_widget_grab_focus(GTK_WIDGET(view));
}

gboolean my_application_local_command_line(GApplication* application, gchar*** arguments,
                                           int* exit_status) {
  MyApplication* self = MY_APPLICATION(application);
  // Everything after the program name, in order. A program started with no argv[0] at all
  // (execve allows it) hands on an empty list instead of reading past the vector.
  g_strfreev(self->entrypoint_arguments);
  self->entrypoint_arguments = g_strdupv((*arguments)[0] != nullptr ? *arguments + 1 : *arguments);

  g_autoptr(GError) error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    g_warning("Failed to register: %s", error->message);
    *exit_status = 1;
    return TRUE;
  }

  g_application_activate(application);
  *exit_status = 0;
  return TRUE;
}

void my_application_startup(GApplication* application) {
  // The client library starts loading here, after the registration and before the toolkit's own
  // start, which it then overlaps. While the loader maps and relocates it, it holds the lock that
  // starting a thread takes, and GModule's: the registration's session-bus connection starts
  // GLib's threads, and the toolkit's start loads GIO's modules for its first file, and either
  // would wait for the whole load. So the connection comes first and the modules just before.
  g_vfs_get_default();
  engine_project_preload_client();
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
}

void my_application_shutdown(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  // A probe still running has nobody left to answer.
  if (self->gl_probe != nullptr) g_subprocess_force_exit(self->gl_probe);
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

void my_application_dispose(GObject* object) {
  MyApplication* self = MY_APPLICATION(object);
  g_clear_pointer(&self->entrypoint_arguments, g_strfreev);
  g_clear_object(&self->gl_probe);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

}  // namespace

static void my_application_class_init(MyApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication* self) {}

MyApplication* my_application_new(void) {
  const char* application_id = app_info::applicationId().c_str();
  g_set_prgname(application_id);
  // Pango reads the font configuration on a thread of its own from the moment the font map
  // exists, and the first layout waits for it: made here, the reading overlaps the rest of
  // start-up, and its thread is running before the client library's load holds the loader's
  // lock that starting a thread takes.
  pango_cairo_font_map_get_default();
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", application_id, "flags",
                                     G_APPLICATION_NON_UNIQUE, nullptr));
}
