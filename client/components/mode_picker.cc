/*
 * Draws the whole segmented control with cairo and turns clicks and arrow keys into calls of the
 * caller's handler. A tap does not move the thumb by itself: tapSegment() only reports the mode,
 * and the thumb moves when set() finds a new selected index. set() fixes the two ends of the
 * slide, the animation supplies the progress, and thumbOffset() blends them on each redraw.
 * Lengths are in logical pixels, and the theme's scale is applied when asking for space, drawing
 * and reading the pointer.
 */
#include "client/components/mode_picker.h"

#include <cmath>

#include <gdkmm/cursor.h>
#include <pangomm/layout.h>

#include "client/components/key_control.h"
#include "client/components/line_icon.h"
#include "platform/ui/painter.h"
#include "platform/ui/theme.h"

namespace client {

namespace {
constexpr double kIconSize = 14;
constexpr double kIconGap = 4;
}  // namespace

TextBox ModePicker::labelBox() {
  // The segment less its icon, the gap after it and a little room at each end.
  return {ModePickerRules::segmentWidth - kIconSize - kIconGap - 8, 12, 9};
}

namespace {

using R = ModePickerRules;

void pill(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h) {
  ui::roundedRectPath(cr, x, y, w, h, h / 2);
}

IconShape shapeOf(ModeIconKind kind) {
  switch (kind) {
    case ModeIconKind::route:
      return IconShape::route;
    case ModeIconKind::globe:
      return IconShape::globe;
    case ModeIconKind::unknown:
      break;
  }
  return IconShape::question;
}

double offsetOf(int index) { return R::inset + index * R::segmentWidth; }

}  // namespace

ModePicker::ModePicker(Translate translate) : _translate(std::move(translate)) {
  set_name("mode-picker");
  // A fixed width: the caller places it, it does not stretch.
  set_halign(Gtk::ALIGN_START);
  set_valign(Gtk::ALIGN_CENTER);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  _tick = _thumb.signalValue().connect([this](double) { queue_draw(); });
  // The size asked for depends on the theme's scale, so it is worked out again when the theme
  // changes.
  _themeChanged = ui::Theme::instance().signalChanged().connect([this] { resize(); });
  // Puts the animation at its end, where thumbOffset() gives _toOffset.
  _thumb.setValue(1);
  // The arrow keys move the choice along the segments, as a tap on the next one would.
  makeKeyControl(*this, {.step = [this](int delta) {
                           const int next = _index + delta;
                           // At either end there is no segment to move to, and the choice does not
                           // wrap round.
                           if (next < 0 || next >= int(_modes.size())) return false;
                           tapSegment(next);
                           return true;
                         },
                         .ring = false});
}

ModePicker::~ModePicker() = default;

void ModePicker::set(std::optional<std::string> currentMode, bool isDark, std::vector<std::string> modeList,
                     bool busy, OnChanged onChanged, const ui::ColorScheme& colorScheme) {
  _current = std::move(currentMode);
  _dark = isDark;
  _modes = std::move(modeList);
  _busy = busy;
  _onChanged = std::move(onChanged);
  _scheme = colorScheme;
  const int index = R::selectedIndex(_current, _modes);
  if (!_placed) {
    // The first inputs place the thumb; only later changes slide it.
    _placed = true;
    _index = index;
    _fromOffset = _toOffset = offsetOf(index);
  } else if (index != _index) {
    // Starts from where the thumb is seen now, so a change in mid-slide does not make it jump;
    // this must be read before _toOffset is replaced. With the eased progress at 0.5 between 2 and
    // 102, it is at 2 + 100 * 0.5 = 52, and the new slide begins there.
    _fromOffset = thumbOffset();
    _toOffset = offsetOf(index);
    _index = index;
    _thumb.forward(0.0);
  } else if (!_thumb.running()) {
    // The same index with no slide under way; a running slide is left to finish.
    _fromOffset = _toOffset = offsetOf(index);
  }
  set_opacity(_busy ? 0.6 : 1.0);
  // An empty list has no segment to take a name from, whatever the index.
  if (index >= 0 && index < int(_modes.size())) setAccessibleName(*this, R::segment(_modes[index], _translate).label);
  resize();
  queue_draw();
}

double ModePicker::thumbOffset() const {
  return _fromOffset + (_toOffset - _fromOffset) * _thumb.value(ui::curves::easeOutCubic);
}

void ModePicker::resize() {
  const double f = ui::Theme::instance().scale();
  set_size_request(int(std::ceil(R::trackWidth(_modes.size()) * f)), int(std::ceil(R::height * f)));
}

void ModePicker::on_realize() {
  Gtk::DrawingArea::on_realize();
  // The cursor is set on the GDK window, which exists only once the widget is realized.
  get_window()->set_cursor(Gdk::Cursor::create(get_display(), "pointer"));
}

void ModePicker::tapSegment(int i) {
  if (_busy || i < 0 || i >= int(_modes.size()) || !_onChanged) return;
  // The handler may rebuild this control: call a copy.
  auto handler = _onChanged;
  handler(_modes[i]);
}

bool ModePicker::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  const double f = ui::Theme::instance().scale();
  const double x = event->x / f - R::inset;
  // The pointer grab of a press also delivers a release made outside the widget, so the position
  // is checked; such a release is consumed without a tap. Past the right end, tapSegment() turns
  // the index down.
  if (x < 0 || event->y < 0 || event->y >= get_allocated_height()) return true;
  // A point 1.5 segment widths past the inset floors to 1, the second segment.
  tapSegment(int(std::floor(x / R::segmentWidth)));
  return true;
}

bool ModePicker::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double f = ui::Theme::instance().scale();
  cr->save();
  cr->scale(f, f);
  const double width = R::trackWidth(_modes.size()), height = R::height;
  const ui::Color track = _dark ? ui::Color{1, 1, 1, 0.08} : ui::Color{0, 0, 0, 0.06};
  pill(cr, 0, 0, width, height);
  cr->set_source_rgba(track.r, track.g, track.b, track.a);
  cr->fill();

  // The raised thumb with its light shadow.
  const double tx = thumbOffset(), ty = R::inset, th = height - 2 * R::inset;
  pill(cr, tx, ty + 1, R::segmentWidth, th);
  cr->set_source_rgba(0, 0, 0, _dark ? 0.18 : 0.08);
  cr->fill();
  pill(cr, tx, ty, R::segmentWidth, th);
  const ui::Color thumb = _dark ? ui::Color{1, 1, 1, 0.18} : ui::Color{1, 1, 1, 1};
  cr->set_source_rgba(thumb.r, thumb.g, thumb.b, thumb.a);
  cr->fill();

  for (std::size_t i = 0; i < _modes.size(); ++i) {
    const ModeSegment segment = R::segment(_modes[i], _translate);
    // The colour and weight follow the new index at once, while the thumb may still be sliding
    // there.
    const bool selected = int(i) == _index;
    const ui::Color colour = selected ? _scheme.onSurface : _scheme.onSurfaceVariant;
    auto text = create_pango_layout(segment.label);
    Pango::FontDescription font = get_pango_context()->get_font_description();
    font.set_weight(selected ? Pango::WEIGHT_SEMIBOLD : Pango::WEIGHT_NORMAL);
    // Fitted after the weight is set, because the weight changes how wide the label is.
    fitText(text, font, labelBox());
    Pango::Rectangle ink, logical;
    text->get_pixel_extents(ink, logical);
    const double tw = logical.get_width(), tht = logical.get_height();
    // Icon, gap and text are centred as one group: a text 40 wide makes it 14 + 4 + 40 = 58, and
    // half of what the segment has left goes on each side.
    const double left = offsetOf(int(i)) + (R::segmentWidth - (kIconSize + kIconGap + tw)) / 2;
    drawIcon(cr, shapeOf(segment.icon), left + kIconSize / 2, height / 2, kIconSize, colour);
    // The layout is drawn from its origin, which may differ from the corner of its logical box, so
    // that offset is taken off.
    cr->move_to(left + kIconSize + kIconGap - logical.get_x(), (height - tht) / 2 - logical.get_y());
    cr->set_source_rgba(colour.r, colour.g, colour.b, colour.a);
    text->show_in_cairo_context(cr);
  }
  cr->restore();
  drawKeyFocus(*this, cr, R::height / 2);
  return true;
}

ModePicker* buildModePicker(std::optional<std::string> currentMode, bool isDark, std::vector<std::string> modeList,
                            bool busy, ModePicker::OnChanged onChanged, const ui::ColorScheme& colorScheme,
                            Translate translate) {
  auto* picker = Gtk::make_managed<ModePicker>(std::move(translate));
  // Called before show(), so the control first appears with its thumb already in place and does
  // not slide in.
  picker->set(std::move(currentMode), isDark, std::move(modeList), busy, std::move(onChanged), colorScheme);
  picker->show();
  return picker;
}

}  // namespace client
