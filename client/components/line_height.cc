/*
 * Adds the line height to a copy of the label's attribute list, or to a new list.
 */
#include "client/components/line_height.h"

namespace client {

void setLineHeight(Gtk::Label& label, double factor) {
  PangoAttrList* attrs = gtk_label_get_attributes(label.gobj());
  PangoAttrList* spaced = attrs ? pango_attr_list_copy(attrs) : pango_attr_list_new();
  pango_attr_list_insert(spaced, pango_attr_line_height_new(factor));
  gtk_label_set_attributes(label.gobj(), spaced);
  // The label holds its own reference by now.
  pango_attr_list_unref(spaced);
}

}  // namespace client
