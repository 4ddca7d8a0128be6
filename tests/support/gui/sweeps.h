#pragma once
// Two checks of a window as a person meets it, run over every step of a walk through the
// program: every control they can see can be pressed, and the window is painted all over.
#include <functional>
#include <string>
#include <vector>

#include <gtkmm/window.h>

namespace sweeps {

// The part of the window a person can press now: the top sheet when one is open (the scrim
// keeps the page behind it from presses), else the whole window.
Gtk::Widget& activeLayer(Gtk::Window& window);

// Every visible, sensitive control of the active layer (buttons, switches, fields, chips and
// pressable cards and tiles) whose middle is on screen gets a real press there, held back from
// the program; answers one line for each control the press did not reach, naming the control
// and what took the press instead: nothing, or a widget around it (its own card's input
// window). A press taken by a widget beside it drawn over it (the tab bar over a list's end)
// means the control is out of sight, not a fault.
std::vector<std::string> unreachedControls(Gtk::Window& window);
// How many controls the last unreachedControls call pressed, and how many it found out of
// sight under something drawn over them (not counted as pressed).
int lastControlCount();
int lastHiddenCount();

// The keyboard beside the pointer: with the focus nowhere, Tab is pressed (real key presses)
// until the focus comes round to the first stop again, then Shift+Tab as often. Answers one line
// for each control the last unreachedControls call reached by a press that no Tab reached, for
// each focus stop a screen reader has no name for, for each step of Tab that goes up against the
// reading order, and when Shift+Tab does not go back over the same stops in reverse.
struct KeyboardSweep {
  int byPointer = 0;  // controls a press reached
  int byTab = 0;      // of those, the ones Tab reached
  int stops = 0;      // focus stops Tab went round
  std::vector<std::string> misses;
};
KeyboardSweep keyboardSweep(Gtk::Window& window);

// What the screen shows of the window: areas left unpainted (the root colour shows through)
// and blocks of pure black, which no screen of the program draws; one line each, naming the
// region and the widget under it. Empty when the window is painted all over.
std::vector<std::string> unpaintedRegions(Gtk::Window& window);
// The same check of a picture of a window of another process (the launched program), whose
// regions are named by their place only.
std::vector<std::string> unpaintedRegions(GdkPixbuf* picture);

// The window's size as the X server has it against the size the program fixes (its design size
// at the interface scale): empty when they agree, else one line with both sizes and the
// innermost widgets that ask for more width than it should have (what widened it).
std::vector<std::string> windowSizeFaults(Gtk::Window& window, int width, int height);
// "400×647": the window's size on the X server.
std::string windowSize(Gtk::Window& window);

// Every label on screen (in the active layer or under it) that does not read whole: its text
// ended with an ellipsis (Pango says the layout is ellipsized) or laid out larger than the room
// it was given. One line each, naming the label and its text; `mayCut` answers for the labels
// that are one line with an ellipsis by design.
std::vector<std::string> cutLabels(Gtk::Window& window, const std::function<bool(GtkWidget* label)>& mayCut);

// The lines joined, for a failure message.
std::string joined(const std::vector<std::string>& lines);

}  // namespace sweeps
