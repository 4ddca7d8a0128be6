#include "support/gui/ui_testing.h"

#include "support/gui/real_input.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

namespace ui_testing {
namespace {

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

// A person sees a control before pressing it: a widget scrolled out of view is wheeled into it.
static void bringIntoView(Gtk::Widget& widget) {
  // What a person sees: the page in place (its transition over) and laid out.
  layout(widget);
  if (Gtk::Widget* top = widget.get_toplevel()) {
    pumpUntil([&] { return !transitionRunning(top->gobj()); }, std::chrono::seconds(2));
  }
  layout(widget);
  if (widget.get_mapped()) real_input::waitSettled(widget);
  if (!real_input::scrollIntoView(widget)) {
    throw std::runtime_error("\"" + std::string(widget.get_name()) + "\" cannot be brought into view");
  }
  // A sheet sliding away or a toast may still lie over it for a moment: a person waits for that
  // (and presses anyway when it stays, as the test then shows).
  pumpUntil([&] { return real_input::pressReaches(widget); }, std::chrono::seconds(5));
}

void click(Gtk::Widget& widget) {
  bringIntoView(widget);
  if (GTK_IS_SWITCH(widget.gobj())) {
    // A switch slides over on the frame clock and changes its state when it arrives.
    GtkSwitch* toggle = GTK_SWITCH(widget.gobj());
    const bool before = gtk_switch_get_active(toggle);
    real_input::click(widget);
    pumpUntil([&] { return gtk_switch_get_active(toggle) != before; }, std::chrono::seconds(2));
    return;
  }
  real_input::click(widget);
}

void click(Gtk::Widget& widget, real_input::Point at) {
  bringIntoView(widget);
  real_input::click(widget, at);
}

void drag(Gtk::Widget& widget, double dx, double dy) {
  bringIntoView(widget);
  real_input::drag(widget, dx, dy);
}

void press(Gtk::Widget& widget) {
  bringIntoView(widget);
  real_input::press(widget);
}
void release(Gtk::Widget& widget) { real_input::release(widget); }

void wheel(Gtk::Widget& widget, int notches) { real_input::scroll(widget, notches); }

void hover(Gtk::Widget& widget, bool entering) {
  if (entering) {
    real_input::hover(widget);
  } else {
    real_input::leave(widget);
  }
}

void typeText(Gtk::Entry& entry, const std::string& text) {
  if (!entry.has_focus()) click(entry);
  real_input::typeText(entry, text);
}

void replaceText(Gtk::Entry& entry, const std::string& text) {
  if (!entry.has_focus()) click(entry);
  real_input::pressKey(entry, GDK_KEY_a, GDK_CONTROL_MASK);
  if (text.empty()) {
    real_input::pressKey(entry, GDK_KEY_BackSpace);
  } else {
    real_input::typeText(entry, text);
  }
}

void pressKey(Gtk::Widget& widget, unsigned keyval) { real_input::pressKey(widget, keyval); }

void snapshot(Gtk::Widget& widget, const std::string& path) {
  layout(widget);
  // Page transitions run on the frame clock, in real time: let them end so that the picture
  // shows the page, not a blend.
  pumpUntil([&] { return !transitionRunning(widget.gobj()); }, std::chrono::seconds(2));
  layout(widget);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  real_input::savePicture(widget, path);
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
