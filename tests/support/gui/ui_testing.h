#pragma once
// Helpers for tests that drive real widgets on the display of the X server each test runs under.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtkmm/entry.h>
#include <gtkmm/widget.h>

#include "platform/ui/widget_lookup.h"
#include "support/gui/real_input.h"

namespace ui_testing {

// Runs the default main context until `done` answers true or `limit` (wall time, a safety net
// against a hung test, not a measurement) has passed; answers done().
bool pumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5));
// Handles whatever is pending now, without waiting.
void pumpPending();
// Lays out the widget's window now instead of on the next frame, so that allocations read
// right after a change (or under virtual time, when no frame has come) are current.
void layout(Gtk::Widget& widget);

// A named widget below `root`; throws ui::WidgetNotFound with the name.
template <class T = Gtk::Widget>
T& find(Gtk::Widget& root, const std::string& name) {
  return ui::findWidget<T>(root, name);
}
bool exists(Gtk::Widget& root, const std::string& name);

// What a person does, sent through the X server (support/gui/real_input.h) at the widget's
// place on screen, its window shown; a widget scrolled out of view is first wheeled into it.
// Each returns once the program has handled the events.
//
// A primary-button press and release in the middle of the widget, or at a point of it (a
// segment of a picker, say).
void click(Gtk::Widget& widget);
void click(Gtk::Widget& widget, real_input::Point at);
// Presses the primary button in the middle of the widget, moves by (dx, dy) in steps and
// releases.
void drag(Gtk::Widget& widget, double dx, double dy);
// The primary button pressed in the middle of the widget and held, or let go there.
void press(Gtk::Widget& widget);
void release(Gtk::Widget& widget);
// The mouse pointer coming onto the widget, or leaving the window.
void hover(Gtk::Widget& widget, bool entering);
// Turns the mouse wheel towards the user (down the page) by `notches`, over the middle of the
// widget; the scrolled window the widget lies in scrolls.
void wheel(Gtk::Widget& widget, int notches);
// A press into the entry (unless it has the focus already), then the text typed key by key.
void typeText(Gtk::Entry& entry, const std::string& text);
// Into the entry, all its text selected (Control+A) and typed over, or erased for "".
void replaceText(Gtk::Entry& entry, const std::string& text);
// A key pressed and released with the widget's window focused.
void pressKey(Gtk::Widget& widget, unsigned keyval);

// Lays the widget out, lets transitions end and saves what the screen shows of it (the X
// server's pixels, not an off-screen drawing) as a PNG file, making the directory; throws when
// the widget's window is not on screen.
void snapshot(Gtk::Widget& widget, const std::string& path);

// Collects the warnings and criticals the toolkit logs (GLib, GObject, GDK, GTK and their C++
// wrappers) while it exists, instead of letting them pass as lines of output nobody reads.
class ToolkitWarnings {
 public:
  ToolkitWarnings();
  ~ToolkitWarnings();
  ToolkitWarnings(const ToolkitWarnings&) = delete;
  ToolkitWarnings& operator=(const ToolkitWarnings&) = delete;

  // "Domain: message", in the order logged.
  const std::vector<std::string>& messages() const { return _messages; }

 private:
  std::vector<std::string> _messages;
  std::vector<unsigned> _handlers;
};

}  // namespace ui_testing
