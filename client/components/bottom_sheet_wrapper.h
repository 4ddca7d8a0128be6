#pragma once
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include "platform/ui/scoped_connection.h"

namespace client {

// The body of the client's bottom sheets: a drag handle and the content in a column that takes
// only the height it needs, at most 85 % of the window, scrolling as a whole (handle included)
// when taller. Put into a sheet of the overlay host, it gives that sheet the client's look
// (its own background and 20 px top corners) in place of the host's plain one.
class BottomSheetWrapper : public Gtk::ScrolledWindow {
 public:
  static constexpr double maxHeightShare = 0.85;

  // `keyboardAware`: the bottom spacing follows an on-screen keyboard; desktops have none, so
  // both kinds keep 16 px there.
  explicit BottomSheetWrapper(bool keyboardAware = false);
  ~BottomSheetWrapper() override;

  // For a sheet that keeps its handle and a header in place above the scrolling part: the
  // handle leaves the scrolling column (and its top spacing with it) for the caller to put
  // there.
  Gtk::Box& takeHandle();

  // Adds a child below the ones already there.
  void append(Gtk::Widget& child);
  Gtk::Box& column() { return _column; }
  // The height of the window the sheet is shown in, when it is put there and whenever the
  // window is resized: for sheets that hold an inner list of their own to limit.
  sigc::signal<void(int)>& signalWindowHeight() { return _windowHeight; }
  bool keyboardAware() const { return _keyboardAware; }
  // A style class for the sheet's frame (background, corners), for sheets with a look of their
  // own; given before the sheet is shown.
  void addFrameClass(std::string name) { _frameClasses.push_back(std::move(name)); }

 protected:
  // The toolkit's scrolled window measures its content at the content's natural width, where
  // wrapping texts take one line; the sheet is as wide as the window, so its height follows the
  // content laid out at that width.
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;

 private:
  void onHierarchy();
  void limitTo(int windowHeight);

  bool _keyboardAware;
  std::vector<std::string> _frameClasses;
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _handle;
  ui::ScopedConnection _hierarchy, _windowSize;
  sigc::signal<void(int)> _windowHeight;
};

}  // namespace client
