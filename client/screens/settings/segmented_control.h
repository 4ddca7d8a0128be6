#pragma once
// The small segmented control of the settings page's appearance card: a rounded track with one
// segment per label and a raised thumb under the selected one that slides to a new selection.
#include <functional>
#include <string>
#include <vector>

#include <gtkmm/eventbox.h>

#include "client/components/fitted_text.h"
#include "platform/ui/animation.h"
#include "platform/ui/painter.h"
#include "platform/ui/scoped_connection.h"

namespace client {

class SegmentedControl : public Gtk::EventBox {
 public:
  static constexpr double trackHeight = 32;
  static constexpr double endRoom = 3;
  static constexpr std::chrono::milliseconds slide{220};
  // The segment widths of the appearance card's theme and scale pickers.
  static constexpr double themeTabWidth = 48;
  static constexpr double scaleTabWidth = 42;
  // Where a segment's label goes: long ones take a smaller size or a second line.
  static TextBox labelBox(double tabWidth);

  // `enabled` answers for a segment index; none enables every segment.
  SegmentedControl(std::vector<std::string> labels, double tabWidth, std::function<void(int)> onSelect,
                   std::function<bool(int)> enabled = {});
  ~SegmentedControl() override;

  void setSelected(int index);
  int selected() const { return _selected; }
  void setLabels(std::vector<std::string> labels);
  bool segmentEnabled(int index) const { return !_enabled || _enabled(index); }
  // Re-reads the enabled predicate (after what it depends on changed).
  void refresh();
  // What a tap on a segment does.
  void tap(int index);

 protected:
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;

 private:
  class Face;
  int segmentAt(double x) const;
  void nameSelected();

  std::vector<std::string> _labels;
  double _tabWidth;
  std::function<void(int)> _onSelect;
  std::function<bool(int)> _enabled;
  int _selected = 0;
  double _from = 0, _to = 0;
  ui::Animation _anim{slide};
  std::unique_ptr<Face> _face;
  ui::ScopedConnection _tick;
};

}  // namespace client
