#pragma once
// Helpers for tests that drive real widgets on the display of the X server each test runs under:
// finding them, laying them out, the toolkit's warnings.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtkmm/entry.h>
#include <gtkmm/widget.h>

#include "platform/async/run.h"
#include "platform/ui/widget_lookup.h"
#include "support/gui/real_input.h"

namespace ui_testing {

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

// Input and pictures go through support/gui/real_input.h; waiting for a condition is
// async::pumpUntil (platform/async/run.h).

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
