/*
 * Draws a row of choices as one painted surface inside an event box, with no child widget per
 * segment, so pointer positions are turned into segments by arithmetic that has to match the
 * painting. A press or an arrow key ends in tap(), which hands the index to the owner's callback
 * and leaves the selection alone; the thumb moves once the owner answers with setSelected(). Face
 * reads its owner's labels, selection and slide position at each paint, so showing a change takes
 * no more than a redraw.
 */
#include "client/screens/settings/segmented_control.h"

#include <cmath>

#include <gdkmm/cursor.h>
#include <pangomm/layout.h>

#include "client/components/key_control.h"
#include "platform/ui/theme.h"

namespace client {

// The size is fixed at construction: three 48-wide segments and an end room of 3 on both sides
// make a face 150 wide and 32 high.
class SegmentedControl::Face : public ui::Painter {
 public:
  explicit Face(SegmentedControl& owner)
      : ui::Painter(owner._tabWidth * owner._labels.size() + 2 * endRoom, trackHeight), _owner(owner) {}

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) override {
    const auto& scheme = ui::Theme::instance().scheme();
    const bool dark = scheme.dark();
    auto rounded = [&](double x, double y, double w, double h, double r) { ui::roundedRectPath(cr, x, y, w, h, r); };
    // Track.
    if (dark) cr->set_source_rgba(1, 1, 1, 0.08);
    else cr->set_source_rgba(0, 0, 0, 0.06);
    rounded(0, 0, width, height, 9);
    cr->fill();
    // Thumb, with a light shadow.
    const double t = _owner._anim.value(ui::curves::easeOutCubic);
    // At rest t is 1 and the thumb sits at _to. With t at 0.5 on the way from segment 0 to 2, pos
    // is 1 and a 48-wide thumb starts at x = 51.
    const double pos = _owner._from + (_owner._to - _owner._from) * t;
    const double x = pos * _owner._tabWidth + endRoom;
    cr->set_source_rgba(0, 0, 0, dark ? 0.25 : 0.08);
    rounded(x, endRoom + 1, _owner._tabWidth, height - 2 * endRoom, 7);
    cr->fill();
    if (dark) cr->set_source_rgba(1, 1, 1, 0.18);
    else cr->set_source_rgb(1, 1, 1);
    rounded(x, endRoom, _owner._tabWidth, height - 2 * endRoom, 7);
    cr->fill();
    // Labels.
    for (std::size_t i = 0; i < _owner._labels.size(); ++i) {
      const bool selected = static_cast<int>(i) == _owner._selected;
      auto layout = create_pango_layout(_owner._labels[i]);
      Pango::FontDescription font = get_style_context()->get_font();
      font.set_weight(selected ? Pango::WEIGHT_SEMIBOLD : Pango::WEIGHT_NORMAL);
      const TextBox box = labelBox(_owner._tabWidth);
      fitText(layout, font, box);
      Pango::Rectangle ink, logical;
      layout->get_pixel_extents(ink, logical);
      const double lh = logical.get_height();
      const ui::Color text = selected ? scheme.onSurface : scheme.onSurfaceVariant;
      const double alpha = _owner.segmentEnabled(static_cast<int>(i)) ? 1.0 : 0.35;
      cr->set_source_rgba(text.r, text.g, text.b, text.a * alpha);
      cr->move_to(endRoom + i * _owner._tabWidth + (_owner._tabWidth - box.width) / 2,
                  (height - lh) / 2 - logical.get_y());
      layout->show_in_cairo_context(cr);
    }
    if (gtk_widget_has_visible_focus(GTK_WIDGET(_owner.gobj()))) {
      const ui::Color ring = scheme.primary;
      cr->set_source_rgba(ring.r, ring.g, ring.b, 1);
      cr->set_line_width(2);
      // A 2-wide stroke on a path inset by 1 covers the outer 2 units, so the edge of the face
      // doesn't cut it off.
      rounded(1, 1, width - 2, height - 2, 9);
      cr->stroke();
    }
  }

 private:
  SegmentedControl& _owner;
};

TextBox SegmentedControl::labelBox(double tabWidth) { return {tabWidth - 4, 11, 8.5}; }

SegmentedControl::SegmentedControl(std::vector<std::string> labels, double tabWidth, std::function<void(int)> onSelect,
                                   std::function<bool(int)> enabled)
    : _labels(std::move(labels)), _tabWidth(tabWidth), _onSelect(std::move(onSelect)), _enabled(std::move(enabled)) {
  set_visible_window(true);
  // Presses and motion go to this box rather than to the face, so segmentAt() gets its x in the
  // box's coordinates.
  set_above_child(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::POINTER_MOTION_MASK);
  get_style_context()->add_class("segmented-control");
  _face = std::make_unique<Face>(*this);
  _face->set_halign(Gtk::ALIGN_END);
  _face->set_valign(Gtk::ALIGN_CENTER);
  add(*_face);
  _face->show();
  _anim.setValue(1);
  _tick = _anim.signalValue().connect([this](double) { _face->queue_draw(); });
  // The arrow keys move the choice to the next segment that can be chosen.
  makeKeyControl(*this, {.step = [this](int delta) {
                           // Passes over disabled segments: from 1 with a delta of 1, while 2 is
                           // disabled, segment 3 is tapped. False means nothing was left to choose
                           // in that direction.
                           for (int i = _selected + delta; i >= 0 && i < int(_labels.size()); i += delta) {
                             if (!segmentEnabled(i)) continue;
                             tap(i);
                             return true;
                           }
                           return false;
                         },
                         .ring = false});
  nameSelected();
}

void SegmentedControl::nameSelected() {
  if (_selected >= 0 && _selected < int(_labels.size())) setAccessibleName(*this, _labels[_selected]);
}

// Defined here, where Face is a complete type, because the unique_ptr has to delete it.
SegmentedControl::~SegmentedControl() = default;

// Doesn't call the owner's callback, so the owner can call this from its own redraw. A change
// during a slide starts from where the thumb is: going from 0 to 2 with t at 0.5, the new _from is
// 1. That position must be read before the animation restarts.
void SegmentedControl::setSelected(int index) {
  if (index == _selected) return;
  const double t = _anim.value(ui::curves::easeOutCubic);
  _from = _from + (_to - _from) * t;
  _to = index;
  _selected = index;
  nameSelected();
  _anim.forward(0.0);
}

// The face keeps the width it was built with, so the new list needs as many labels as the old one.
void SegmentedControl::setLabels(std::vector<std::string> labels) {
  _labels = std::move(labels);
  nameSelected();
  _face->queue_draw();
}

void SegmentedControl::refresh() { _face->queue_draw(); }

void SegmentedControl::tap(int index) {
  if (index < 0 || index >= static_cast<int>(_labels.size()) || !segmentEnabled(index)) return;
  // Also for the segment already selected: the handler decides.
  auto fn = _onSelect;
  if (fn) fn(index);
}

int SegmentedControl::segmentAt(double x) const {
  const double logical = x / ui::Theme::instance().scale();
  // The face sits at the end of this box.
  const double faceWidth = _tabWidth * _labels.size() + 2 * endRoom;
  // With scale 1, a box 200 wide and three 48-wide segments, the face starts at 50: x = 110 is 57
  // into the segments, which gives index 1, and x = 198 gives 3, past the last, so -1.
  const double offset = get_allocated_width() / ui::Theme::instance().scale() - faceWidth;
  const double inFace = logical - offset - endRoom;
  if (inFace < 0) return -1;
  const int index = static_cast<int>(std::floor(inFace / _tabWidth));
  return index < static_cast<int>(_labels.size()) ? index : -1;
}

bool SegmentedControl::on_button_press_event(GdkEventButton* event) {
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return false;
  tap(segmentAt(event->x));
  return true;
}

bool SegmentedControl::on_motion_notify_event(GdkEventMotion* event) {
  const int index = segmentAt(event->x);
  const bool hand = index >= 0 && segmentEnabled(index);
  if (auto window = get_window()) {
    window->set_cursor(hand ? Gdk::Cursor::create(get_display(), "pointer") : Glib::RefPtr<Gdk::Cursor>());
  }
  return false;
}

}  // namespace client
