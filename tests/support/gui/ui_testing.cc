#include "support/gui/ui_testing.h"

#include "support/gui/screenshot.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/button.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

namespace ui_testing {
namespace {

struct EventDeleter {
  void operator()(GdkEvent* e) const { gdk_event_free(e); }
};
using EventPtr = std::unique_ptr<GdkEvent, EventDeleter>;

GdkWindow* windowOf(Gtk::Widget& w) {
  GdkWindow* win = gtk_widget_get_window(w.gobj());
  if (!win) throw std::runtime_error("widget is not realized: " + std::string(w.get_name()));
  return win;
}

GdkDevice* pointer() {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
}

// The middle of the widget in its event window's coordinates (for no-window widgets that is
// the parent's window: offset by the allocation then).
void centreOf(Gtk::Widget& w, double& x, double& y) {
  Gtk::Allocation a = w.get_allocation();
  x = a.get_width() / 2.0;
  y = a.get_height() / 2.0;
  if (!w.get_has_window()) {
    x += a.get_x();
    y += a.get_y();
  }
}

void sendButton(Gtk::Widget& w, GdkEventType type, double dx = 0, double dy = 0) {
  EventPtr ev(gdk_event_new(type));
  ev->button.window = GDK_WINDOW(g_object_ref(windowOf(w)));
  ev->button.send_event = TRUE;
  ev->button.time = GDK_CURRENT_TIME;
  ev->button.button = 1;
  centreOf(w, ev->button.x, ev->button.y);
  ev->button.x += dx;
  ev->button.y += dy;
  gdk_event_set_device(ev.get(), pointer());
  gtk_main_do_event(ev.get());
}

void sendMotion(Gtk::Widget& w, double dx, double dy) {
  EventPtr ev(gdk_event_new(GDK_MOTION_NOTIFY));
  ev->motion.window = GDK_WINDOW(g_object_ref(windowOf(w)));
  ev->motion.send_event = TRUE;
  ev->motion.time = GDK_CURRENT_TIME;
  ev->motion.state = GDK_BUTTON1_MASK;
  centreOf(w, ev->motion.x, ev->motion.y);
  ev->motion.x += dx;
  ev->motion.y += dy;
  gdk_event_set_device(ev.get(), pointer());
  gtk_main_do_event(ev.get());
}

void sendKey(Gtk::Widget& w, GdkEventType type, unsigned keyval) {
  Gtk::Widget* top = w.get_toplevel();
  EventPtr ev(gdk_event_new(type));
  ev->key.window = GDK_WINDOW(g_object_ref(windowOf(*top)));
  ev->key.send_event = TRUE;
  ev->key.time = GDK_CURRENT_TIME;
  ev->key.keyval = keyval;
  gdk_event_set_device(ev.get(), gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(ev.get());
}

bool transitionRunning(GtkWidget* w) {
  if (GTK_IS_STACK(w) && gtk_stack_get_transition_running(GTK_STACK(w))) return true;
  bool running = false;
  if (GTK_IS_CONTAINER(w)) {
    gtk_container_forall(
        GTK_CONTAINER(w),
        [](GtkWidget* child, gpointer data) {
          auto* r = static_cast<bool*>(data);
          if (!*r) *r = transitionRunning(child);
        },
        &running);
  }
  return running;
}

}  // namespace

void pumpPending() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

void layout(Gtk::Widget& widget) {
  pumpPending();
  Gtk::Widget* top = widget.get_toplevel();
  if (top && GTK_IS_CONTAINER(top->gobj())) gtk_container_check_resize(GTK_CONTAINER(top->gobj()));
  pumpPending();
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    pumpPending();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool exists(Gtk::Widget& root, const std::string& name) {
  return ui::findWidgetOrNull(root, name) != nullptr;
}

void click(Gtk::Widget& widget) {
  if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) {
    button->clicked();
    return;
  }
  sendButton(widget, GDK_BUTTON_PRESS);
  sendButton(widget, GDK_BUTTON_RELEASE);
}

void drag(Gtk::Widget& widget, double dx, double dy) {
  sendButton(widget, GDK_BUTTON_PRESS);
  for (int i = 1; i <= 4; ++i) sendMotion(widget, dx * i / 4, dy * i / 4);
  sendButton(widget, GDK_BUTTON_RELEASE, dx, dy);
}

void press(Gtk::Widget& widget) { sendButton(widget, GDK_BUTTON_PRESS); }
void release(Gtk::Widget& widget) { sendButton(widget, GDK_BUTTON_RELEASE); }

void wheel(Gtk::Widget& widget, int notches) {
  for (int i = 0; i < notches; ++i) {
    EventPtr ev(gdk_event_new(GDK_SCROLL));
    ev->scroll.window = GDK_WINDOW(g_object_ref(windowOf(widget)));
    ev->scroll.send_event = TRUE;
    ev->scroll.time = GDK_CURRENT_TIME;
    ev->scroll.direction = GDK_SCROLL_DOWN;
    centreOf(widget, ev->scroll.x, ev->scroll.y);
    gdk_event_set_device(ev.get(), pointer());
    gtk_main_do_event(ev.get());
  }
}

void hover(Gtk::Widget& widget, bool entering) {
  EventPtr ev(gdk_event_new(entering ? GDK_ENTER_NOTIFY : GDK_LEAVE_NOTIFY));
  ev->crossing.window = GDK_WINDOW(g_object_ref(windowOf(widget)));
  ev->crossing.send_event = TRUE;
  ev->crossing.time = GDK_CURRENT_TIME;
  ev->crossing.mode = GDK_CROSSING_NORMAL;
  ev->crossing.detail = GDK_NOTIFY_NONLINEAR;
  centreOf(widget, ev->crossing.x, ev->crossing.y);
  gdk_event_set_device(ev.get(), pointer());
  gtk_main_do_event(ev.get());
}

void typeText(Gtk::Entry& entry, const std::string& text) {
  entry.grab_focus();
  int position = entry.get_position();
  entry.insert_text(text, -1, position);
  entry.set_position(position);
}

void pressKey(Gtk::Widget& widget, unsigned keyval) {
  sendKey(widget, GDK_KEY_PRESS, keyval);
  sendKey(widget, GDK_KEY_RELEASE, keyval);
}

void snapshot(Gtk::Widget& widget, const std::string& path) {
  layout(widget);
  // Page transitions run on the frame clock, in real time: let them end so that the picture
  // shows the page, not a blend.
  pumpUntil([&] { return !transitionRunning(widget.gobj()); }, std::chrono::seconds(2));
  layout(widget);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  test_gui::saveWidgetPng(widget.gobj(), path);
}

namespace {

// gtkmm and glibmm log without a domain.
constexpr const char* kToolkitDomains[] = {nullptr, "GLib", "GLib-GObject", "Gdk", "Gtk"};

void collectToolkitWarning(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer messages) {
  static_cast<std::vector<std::string>*>(messages)->push_back(std::string(domain ? domain : "") + ": " + message);
}

}  // namespace

ToolkitWarnings::ToolkitWarnings() {
  const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
  for (const char* domain : kToolkitDomains) {
    _handlers.push_back(g_log_set_handler(domain, levels, collectToolkitWarning, &_messages));
  }
}

ToolkitWarnings::~ToolkitWarnings() {
  for (std::size_t i = 0; i < _handlers.size(); ++i) g_log_remove_handler(kToolkitDomains[i], _handlers[i]);
}

}  // namespace ui_testing
