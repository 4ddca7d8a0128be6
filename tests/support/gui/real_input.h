#pragma once
// Input and pictures through the X server, as a person meets the program: the pointer and the
// keyboard are driven with XTest at the widget's place on screen, so that the X server and GDK
// decide which window, and so which widget, an event reaches; pictures are read from the screen
// (the root window under the toplevel), so that what the program never paints shows.
//
// The one API for a GUI test's input and pictures:
//   real_input::click(w, at, reach)  press and release button 1 in the middle of w (or at `at`)
//   real_input::press(w) / release(w) the same in two halves (a press held)
//   real_input::drag(w, dx, dy)      press in the middle, move by (dx, dy) in steps, release
//   real_input::hover(w) / leave(w)  move the pointer onto w, or off the window
//   real_input::scroll(w, steps)     wheel turns over w: positive down, negative up
//   real_input::scrollSideways(w, steps) sideways wheel (touchpad) turns: positive right
//   real_input::scrollIntoView(w)    wheel turns over w's scrolled ancestors until w's middle shows
//   real_input::pressKey(w, keyval, mods)  a key (with Control/Shift/Alt held) to w's window
//   real_input::typeText(w, text)    a press into w unless it has the focus, then the text typed
//                                    key by key
//   real_input::replaceText(e, text) into the entry, its text selected and typed over
//   real_input::pressTarget(w, at)   which widget a press at that point of w reaches; the
//                                    press is held back from the program
//   real_input::pressReaches(w, at)  whether that is w or a widget inside it
//   real_input::waitSettled(w)       frames run until w rests on screen
//   real_input::waitTransitions(w)   the page transitions in w's window have ended
//   real_input::screenPicture(w)     what the screen shows of w's rectangle (an owned picture)
//   real_input::savePicture(w, path) the same, transitions over, saved as a PNG file
//   real_input::stillPicture(take)   pictures taken until two in a row are the same
// A press, drag or typing goes as a person's does (Reach::intoView, the default): the window's
// transitions over, the widget scrolled into view and no longer under something sliding away;
// Reach::asItIs aims at the widget where it is now, covered or not.
// Every call returns once GDK has handed the last event to the program and the program has
// handled it (event-driven, with a safety limit), and throws std::runtime_error when the
// widget is not on screen or the event never came. The window is given the X input focus
// first (no window manager does that under Xvfb).
//
// The unpainted-pixel check reads the root colour that gui_main sets (rootColour): a colour no
// screen of the program uses, seen wherever a window leaves its area unpainted.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtkmm/entry.h>
#include <gtkmm/widget.h>

namespace real_input {

// (x, y) in the widget's own coordinates; the default is its middle.
struct Point {
  double x = -1, y = -1;
};

// How an action meets its widget.
enum class Reach {
  // As a person does: the window's page transitions over, the widget scrolled into view, and
  // nothing lying over it any more (a sheet sliding away, a toast; pressed anyway when that
  // stays, as the test then shows); a switch is waited for until it has slid over.
  intoView,
  // At the widget's place as it is now: a press aimed at a covered or half-shown widget.
  asItIs,
};

void click(Gtk::Widget& widget, Point at = {}, Reach reach = Reach::intoView);
void press(Gtk::Widget& widget, Point at = {}, Reach reach = Reach::intoView);
void release(Gtk::Widget& widget, Point at = {});
void drag(Gtk::Widget& widget, double dx, double dy, Point from = {}, Reach reach = Reach::intoView);
void hover(Gtk::Widget& widget, Point at = {});
void leave(Gtk::Widget& widget);
void scroll(Gtk::Widget& widget, int steps);
void scrollSideways(Gtk::Widget& widget, int steps);
// False when the widget's middle cannot be brought into its scrolled windows' view.
bool scrollIntoView(Gtk::Widget& widget);
void pressKey(Gtk::Widget& widget, unsigned keyval, GdkModifierType modifiers = GdkModifierType(0));
// With Reach::intoView, a press into the widget first unless it has the focus.
void typeText(Gtk::Widget& widget, const std::string& text, Reach reach = Reach::intoView);
// Into the entry, all its text selected (Control+A) and typed over, or erased for "".
void replaceText(Gtk::Entry& entry, const std::string& text);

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
// Waits until no page transition (a stack's cross-fade or slide, on the frame clock in real
// time) runs in the widget's window.
void waitTransitions(Gtk::Widget& widget);

// A picture owns its pixels.
struct PictureUnref {
  void operator()(GdkPixbuf* picture) const { g_object_unref(picture); }
};
using Picture = std::unique_ptr<GdkPixbuf, PictureUnref>;

// The screen's pixels under the widget (after waitPainted); never null.
Picture screenPicture(Gtk::Widget& widget);
// Laid out, its transitions over, what the screen shows of the widget saved as a PNG file, the
// directory made; throws when the widget's window is not on screen.
void savePicture(Gtk::Widget& widget, const std::string& path);
// The screen's pixels under the shown top-level window of another process on this display
// (found by the process id its toolkit puts on it); null while it has none.
Picture programPicture(int pid);
// Same size and the same pixels; false when either is null.
bool samePicture(GdkPixbuf* a, GdkPixbuf* b);
// Takes pictures, a turn of the main loop apart, until two in a row are the same (and, when
// given, `also` holds for it) or `limit` passes; the last one taken.
Picture stillPicture(const std::function<Picture()>& take, const std::function<bool(GdkPixbuf*)>& also = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(10));

// The colour gui_main paints the root window with.
constexpr std::array<int, 3> rootColour{0xfe, 0x01, 0xfd};
void paintRoot();

}  // namespace real_input
