/*
 * Turns plain GTK widgets into keyboard controls by connecting handlers to their own signals. A
 * key press goes through isActivateKey to the activate callback, or else to step; a change of
 * focus queues a redraw, in which drawKeyFocus decides whether the ring shows. Accessible names
 * are kept on the widget's ATK object, and shownTexts can compose one from the labels inside. The
 * handlers hold the widget by reference.
 */
#include "client/components/key_control.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>

#include <gtkmm/bin.h>

#include "platform/ui/painter.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

void collectTexts(GtkWidget* widget, std::string& out) {
  // A container can hide a child by its child-visible flag alone, with the child's own visible
  // flag still set, so both are asked.
  if (!gtk_widget_get_visible(widget) || !gtk_widget_get_child_visible(widget)) return;
  if (GTK_IS_LABEL(widget)) {
    const char* text = gtk_label_get_text(GTK_LABEL(widget));
    if (text && *text) {
      if (!out.empty()) out += ", ";
      out += text;
    }
    return;
  }
  if (!GTK_IS_CONTAINER(widget)) return;
  // A stack shows one face: the others are not what the control says.
  if (GTK_IS_STACK(widget)) {
    if (GtkWidget* shown = gtk_stack_get_visible_child(GTK_STACK(widget))) collectTexts(shown, out);
    return;
  }
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c; c = c->next) collectTexts(GTK_WIDGET(c->data), out);
  // The list is a fresh copy and is freed here; the widgets in it still belong to the container.
  g_list_free(children);
}

}  // namespace

bool isActivateKey(const GdkEventKey* event) {
  // Shift and the lock keys are not looked at: Shift+Enter still activates.
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return false;
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      return true;
    default:
      return false;
  }
}

void makeKeyControl(Gtk::Widget& widget, KeyControl control) {
  widget.set_can_focus(true);
  // Read out first, because the key handler below takes `control` by move.
  const bool ring = control.ring;
  widget.add_events(Gdk::KEY_PRESS_MASK | Gdk::FOCUS_CHANGE_MASK);
  widget.signal_key_press_event().connect(
      [&widget, control = std::move(control)](GdkEventKey* event) {
        // Only its own focus: a key a control inside left unhandled is not for this one.
        if (!widget.has_focus()) return false;
        if (isActivateKey(event) && control.activate) {
          // The action may rebuild or remove the control: call a copy.
          auto act = control.activate;
          act();
          return true;
        }
        // Shift counts here, unlike for activation: Shift+Left is no step and goes on to the
        // toolkit.
        if (!control.step || (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK))) return false;
        int delta = 0;
        const unsigned k = event->keyval;
        if (k == GDK_KEY_Left || k == GDK_KEY_KP_Left) delta = -1;
        if (k == GDK_KEY_Right || k == GDK_KEY_KP_Right) delta = 1;
        if (delta == 0) return false;
        // Copied like the action above, in case the step takes away the widget that owns this
        // handler.
        auto step = control.step;
        return step(delta);
      },
      false);
  // Children too: a control may draw its ring on an inner face.
  auto redraw = [&widget](GdkEventFocus*) {
    widget.queue_draw();
    if (auto* bin = dynamic_cast<Gtk::Bin*>(&widget); bin && bin->get_child()) bin->get_child()->queue_draw();
    return false;
  };
  widget.signal_focus_in_event().connect(redraw);
  widget.signal_focus_out_event().connect(redraw);
  if (!ring) return;
  widget.signal_draw().connect(
      [&widget](const Cairo::RefPtr<Cairo::Context>& cr) {
        drawKeyFocus(widget, cr);
        return false;
      },
      true);
}

void focusInOrder(Gtk::Container& container, std::vector<Gtk::Widget*> order) {
  container.signal_focus().connect(
      [&container, order = std::move(order)](Gtk::DirectionType direction) {
        const bool forward = direction == Gtk::DIR_TAB_FORWARD;
        if (!forward && direction != Gtk::DIR_TAB_BACKWARD) return false;
        const int n = int(order.size());
        Gtk::Widget* current = container.get_focus_child();
        // The search starts at the child that holds the focus, so that it can first move the focus
        // on inside itself. With the focus in child 1 of 0 to 2, Tab tries 1, then 2, then leaves.
        // When no listed child has it, Tab enters at the first and Shift+Tab at the last.
        int at = forward ? 0 : n - 1;
        for (int i = 0; i < n; ++i) {
          if (order[i] == current) at = i;
        }
        for (int i = at; i >= 0 && i < n; i += forward ? 1 : -1) {
          Gtk::Widget* child = order[i];
          // child_focus answers false when the child has no further stop in this direction, and
          // the loop goes on to the next one.
          if (child->get_visible() && child->get_child_visible() && child->child_focus(direction)) return true;
        }
        // Nothing further here: the focus moves on beyond the container, not round it in the
        // toolkit's own order.
        g_signal_stop_emission_by_name(container.gobj(), "focus");
        return false;
      },
      false);
}

void drawKeyFocus(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, double radius) {
  if (!gtk_widget_has_visible_focus(widget.gobj())) return;
  const double scale = ui::Theme::instance().scale();
  const double line = 2 * scale;
  const double w = widget.get_allocated_width(), h = widget.get_allocated_height();
  if (w <= line * 2 || h <= line * 2) return;
  // A corner radius cannot exceed half the height of the path: at scale 1 a widget 20 high gets
  // (20 - 2) / 2 = 9 instead of 12.
  const double r = std::min(radius * scale, (h - line) / 2);
  const ui::Color primary = ui::Theme::instance().scheme().primary;
  cr->save();
  // The path is set in by half a line so that the stroke's outer edge meets the widget's edge and
  // is not clipped.
  ui::roundedRectPath(cr, line / 2, line / 2, w - line, h - line, r);
  cr->set_line_width(line);
  cr->set_source_rgba(primary.r, primary.g, primary.b, 1);
  cr->stroke();
  cr->restore();
}

void setAccessibleName(Gtk::Widget& widget, const std::string& name) {
  atk_object_set_name(gtk_widget_get_accessible(widget.gobj()), name.c_str());
}

void nameInLanguage(Gtk::Widget& widget, std::function<std::string()> name) {
  setAccessibleName(widget, name());
  widget.add_events(Gdk::FOCUS_CHANGE_MASK);
  widget.signal_focus_in_event().connect(
      [&widget, name = std::move(name)](GdkEventFocus*) {
        setAccessibleName(widget, name());
        return false;
      },
      false);
}

std::string accessibleName(Gtk::Widget& widget) {
  const char* name = atk_object_get_name(gtk_widget_get_accessible(widget.gobj()));
  // ATK gives null for a name that was never set, and a std::string must not be built from null.
  return name ? name : "";
}

std::string shownTexts(Gtk::Widget& widget) {
  std::string out;
  // The walk begins with the widget itself, so a label yields its own text and a hidden widget an
  // empty string.
  collectTexts(widget.gobj(), out);
  return out;
}

}  // namespace client
