#pragma once
// Input and pictures through the X server, as a person meets the program: the pointer and the
// keyboard are driven with XTest at the widget's place on screen, so that the X server and GDK
// decide which window, and so which widget, an event reaches; pictures are read from the screen
// (the root window under the toplevel), so that what the program never paints shows.
//
// The API (kept stable; other branches build on it):
//   real_input::click(w)             move to the middle of w, press and release button 1
//   real_input::press(w) / release(w) the same in two halves (a press held)
//   real_input::drag(w, dx, dy)      press in the middle, move by (dx, dy) in steps, release
//   real_input::hover(w) / leave(w)  move the pointer onto w, or off the window
//   real_input::scroll(w, steps)     wheel turns over w: positive down, negative up
//   real_input::scrollSideways(w, steps) sideways wheel (touchpad) turns: positive right
//   real_input::scrollIntoView(w)    wheel turns over w's scrolled ancestors until w's middle shows
//   real_input::pressKey(w, keyval, mods)  a key (with Control/Shift/Alt held) to w's window
//   real_input::typeText(w, text)    the text typed key by key into w's window (w has focus)
//   real_input::pressTarget(w, at)   which widget a press at that point of w reaches; the
//                                    press is held back from the program
//   real_input::pressReaches(w, at)  whether that is w or a widget inside it
//   real_input::waitSettled(w)       frames run until w rests on screen
//   real_input::screenPicture(w)     what the screen shows of w's rectangle, as a pixbuf
//   real_input::savePicture(w, path) the same saved as a PNG file
// Every call returns once GDK has handed the last event to the program and the program has
// handled it (event-driven, with a safety limit), and throws std::runtime_error when the
// widget is not on screen or the event never came. The window is given the X input focus
// first (no window manager does that under Xvfb).
//
// The unpainted-pixel check reads the root colour that gui_main sets (rootColour): a colour no
// screen of the program uses, seen wherever a window leaves its area unpainted.
#include <array>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtkmm/widget.h>

namespace real_input {

// (x, y) in the widget's own coordinates; the default is its middle.
struct Point {
  double x = -1, y = -1;
};

void click(Gtk::Widget& widget, Point at = {});
void press(Gtk::Widget& widget, Point at = {});
void release(Gtk::Widget& widget, Point at = {});
void drag(Gtk::Widget& widget, double dx, double dy, Point from = {});
void hover(Gtk::Widget& widget, Point at = {});
void leave(Gtk::Widget& widget);
void scroll(Gtk::Widget& widget, int steps);
void scrollSideways(Gtk::Widget& widget, int steps);
// False when the widget's middle cannot be brought into its scrolled windows' view.
bool scrollIntoView(Gtk::Widget& widget);
void pressKey(Gtk::Widget& widget, unsigned keyval, GdkModifierType modifiers = GdkModifierType(0));
void typeText(Gtk::Widget& widget, const std::string& text);

// The middle of the widget (or `at`) in root-window coordinates.
std::array<int, 2> onScreen(Gtk::Widget& widget, Point at = {});
// Whether the point of the widget lies inside every ancestor's allocation and the toplevel,
// so a person could see it and point at it.
bool visibleOnScreen(Gtk::Widget& widget, Point at = {});

// The widget a button press at that point of `widget` would reach: the owner of the GDK window
// the press is delivered to. The press and release are swallowed: the program never sees them.
// Null when the press reached none of this program's windows.
GtkWidget* pressTarget(Gtk::Widget& widget, Point at = {});
// Whether that press reaches the widget or a widget inside it.
bool pressReaches(Gtk::Widget& widget, Point at = {});

// Waits (frame by frame) until the widget rests on screen: a sheet has slid in, a list has
// stopped gliding.
void waitSettled(Gtk::Widget& widget);
// Waits until the toplevel of the widget has drawn a frame and the X server has the pixels.
void waitPainted(Gtk::Widget& widget);
// The screen's pixels under the widget (after waitPainted); never null.
GdkPixbuf* screenPicture(Gtk::Widget& widget);
void savePicture(Gtk::Widget& widget, const std::string& path);
// The screen's pixels under the shown top-level window of another process on this display
// (found by the process id its toolkit puts on it); null while it has none.
GdkPixbuf* programPicture(int pid);

// The colour gui_main paints the root window with.
constexpr std::array<int, 3> rootColour{0xfe, 0x01, 0xfd};
void paintRoot();

}  // namespace real_input
