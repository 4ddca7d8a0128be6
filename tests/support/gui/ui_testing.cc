/*
 * Drains the default main loop, forces a pending resize between two such drains, and gathers
 * toolkit log lines through handlers that live as long as their ToolkitWarnings object.
 */
#include "support/gui/ui_testing.h"

#include "support/gui/real_input.h"

#include <glib.h>
#include <gtk/gtk.h>

namespace ui_testing {

void pumpPending() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

void layout(Gtk::Widget& widget) {
  pumpPending();
  Gtk::Widget* top = widget.get_toplevel();
  if (top && GTK_IS_CONTAINER(top->gobj())) gtk_container_check_resize(GTK_CONTAINER(top->gobj()));
  pumpPending();
}

bool exists(Gtk::Widget& root, const std::string& name) {
  return ui::findWidgetOrNull(root, name) != nullptr;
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
  // The ids were stored in the order of kToolkitDomains, so index i pairs each with the domain it
  // was set for, which g_log_remove_handler needs. The handlers write into _messages and must be
  // gone before it is.
  for (std::size_t i = 0; i < _handlers.size(); ++i) g_log_remove_handler(kToolkitDomains[i], _handlers[i]);
}

}  // namespace ui_testing
