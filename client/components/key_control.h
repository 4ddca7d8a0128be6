#pragma once
// Keyboard use of the home-made controls (tappable cards, pickers, toggles drawn by hand): they
// take the focus by Tab, act on Enter and Space as a press would, step along on the arrow keys
// when they are pickers, show the keyboard focus in the theme's colours, and have a name a
// screen reader can say.
#include <functional>
#include <string>
#include <vector>

#include <cairomm/context.h>
#include <gtkmm/container.h>
#include <gtkmm/widget.h>

namespace client {

struct KeyControl {
  // Enter and Space; none leaves them to the toolkit.
  std::function<void()> activate;
  // Left and Right along the control (-1 back, +1 on); answers whether it moved, else the keys
  // move the focus on as elsewhere.
  std::function<bool(int)> step;
  // The ring round the whole widget; off for a control that draws its own round its face.
  bool ring = true;
};

// Makes `widget` a focus stop driven by the keyboard as given. The ring is drawn over the
// widget's own picture after its draw handler, so the widget's draw must not stop the emission.
void makeKeyControl(Gtk::Widget& widget, KeyControl control);

// Tab and Shift+Tab go through the children of `container` in the given order (reading order
// where the toolkit's own would differ: a bar laid over the foot of a page comes after the page).
void focusInOrder(Gtk::Container& container, std::vector<Gtk::Widget*> order);

// Whether the key event is Enter or Space without Control or Alt held.
bool isActivateKey(const GdkEventKey* event);

// The keyboard focus ring inside the widget's rectangle, in the primary colour, drawn only while
// the widget has the focus and its window shows keyboard focus (not after a pointer press).
void drawKeyFocus(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, double radius = 12);

// The name a screen reader says for the control.
void setAccessibleName(Gtk::Widget& widget, const std::string& name);
// The same from a text of the language: set now and again whenever the control takes the focus,
// so that it follows a change of language.
void nameInLanguage(Gtk::Widget& widget, std::function<std::string()> name);
std::string accessibleName(Gtk::Widget& widget);
// The texts of the visible labels inside the widget, in reading order, joined with ", ": the
// name of a card that shows them.
std::string shownTexts(Gtk::Widget& widget);

}  // namespace client
