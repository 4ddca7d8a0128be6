/*
 * Finds a widget by name in a depth-first walk from the root; a parent is tested before its
 * children.
 */
#include "platform/ui/widget_lookup.h"

#include <gtk/gtk.h>

namespace ui {
namespace {

struct Search {
  const std::string* name;
  GtkWidget* found = nullptr;
};

void visit(GtkWidget* w, gpointer data) {
  auto* s = static_cast<Search*>(data);
  // gtk_container_forall cannot be stopped early, so visits after a match return here.
  if (s->found) return;
  const char* n = gtk_widget_get_name(w);
  if (n && *s->name == n) {
    s->found = w;
    return;
  }
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), visit, data);
}

}  // namespace

Gtk::Widget* findWidgetOrNull(Gtk::Widget& root, const std::string& name) {
  Search s{&name};
  visit(root.gobj(), &s);
  return s.found ? Glib::wrap(s.found) : nullptr;
}

}  // namespace ui
