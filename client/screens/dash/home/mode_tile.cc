/*
 * Draws one mode tile from plain values handed to it; the only state it keeps about the mode is
 * the active flag. The constructor builds the widget tree once: the icon square at the left, then
 * the two labels with the dot laid over their right end. Later calls of show refill that tree with
 * texts, sizes, colours and the tap action. The two painters hold just a flag and choose their
 * colours while painting.
 */
#include "client/screens/dash/home/mode_tile.h"

#include <cmath>

#include "client/components/line_icon.h"
#include "client/screens/dash/home/home_card_parts.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

const ui::Color kGreen = ui::Color::fromArgb(0xFF22C55E);

// A function and not a constant like the green, because the scheme can change while the program
// runs; paint asks for it anew each time.
ui::Color mutedOnSurface() { return ui::Theme::instance().scheme().onSurfaceVariant; }

}  // namespace

// The 38-square with its icon of 19, green when the mode is on, muted otherwise.
class ModeTile::IconSquare : public ui::Painter {
 public:
  explicit IconSquare(ModeIcon icon) : ui::Painter(38, 38), _icon(icon) {}
  void setActive(bool active) {
    _activeFlag = active;
    queue_draw();
  }

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) override {
    const ui::Color c = _activeFlag ? kGreen : mutedOnSurface();
    const double r = 11;
    ui::roundedRectPath(cr, 0, 0, w, h, r);
    // The square is the icon's own colour at a tenth of its alpha, so opaque green gives a fill of
    // 0.10. It goes down first, since the icon is painted over it.
    cr->set_source_rgba(c.r, c.g, c.b, c.a * 0.10);
    cr->fill();
    cr->set_source_rgba(c.r, c.g, c.b, c.a);
    cr->set_line_width(1.6);
    const double cx = w / 2, cy = h / 2, s = 19.0 / 2;
    if (_icon == ModeIcon::http) {
      drawIcon(cr, IconShape::globe, cx, cy, 2 * s, c);
    } else {
      // A shield.
      cr->move_to(cx, cy - s);
      // With s = 9.5 the shoulders lie about 8.1 to each side of the centre and 5.7 above it; two
      // mirrored curves run from them to the tip 9.5 below the centre.
      cr->line_to(cx + s * 0.85, cy - s * 0.6);
      cr->curve_to(cx + s * 0.85, cy + s * 0.2, cx + s * 0.4, cy + s * 0.75, cx, cy + s);
      cr->curve_to(cx - s * 0.4, cy + s * 0.75, cx - s * 0.85, cy + s * 0.2, cx - s * 0.85, cy - s * 0.6);
      cr->close_path();
      cr->fill();
    }
  }

 private:
  ModeIcon _icon;
  bool _activeFlag = false;
};

// The 8-dot at the tile's right end.
class ModeTile::StatusDot : public ui::Painter {
 public:
  StatusDot() : ui::Painter(8, 8) {}
  void setActive(bool active) {
    _activeFlag = active;
    queue_draw();
  }

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) override {
    const ui::Color c = _activeFlag ? kGreen : ui::Theme::instance().scheme().outline.withAlpha(0.25);
    cr->arc(w / 2, h / 2, std::min(w, h) / 2, 0, 2 * M_PI);
    cr->set_source_rgba(c.r, c.g, c.b, c.a);
    cr->fill();
  }

 private:
  bool _activeFlag = false;
};

ModeTile::ModeTile(ModeIcon icon, std::string name)
    : _icon(std::make_unique<IconSquare>(icon)), _dot(std::make_unique<StatusDot>()) {
  set_name(name);
  _title.set_name(name + "-title");
  _value.set_name(name + "-value");
  _title.set_halign(Gtk::ALIGN_START);
  _value.set_halign(Gtk::ALIGN_START);
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  _value.set_ellipsize(Pango::ELLIPSIZE_END);
  _texts.set_spacing(1);
  _texts.set_valign(Gtk::ALIGN_CENTER);
  _texts.pack_start(_title, Gtk::PACK_SHRINK);
  _texts.pack_start(_value, Gtk::PACK_SHRINK);
  _icon->set_valign(Gtk::ALIGN_CENTER);
  _dot->set_valign(Gtk::ALIGN_CENTER);
  _dot->set_halign(Gtk::ALIGN_END);
  _end.add(_texts);
  _end.add_overlay(*_dot);
  _row.pack_start(*_icon, Gtk::PACK_SHRINK);
  _row.pack_start(_end, Gtk::PACK_EXPAND_WIDGET);
  _card.setChild(_row);
  add(_card);
}

// Defined here because the unique_ptr members need the complete painter classes to delete them,
// and those exist only in this file.
ModeTile::~ModeTile() = default;

void ModeTile::show(bool active, const std::string& title, const std::string& value, std::function<void()> onTap,
                    double scale) {
  _active = active;
  _title.set_text(title);
  _value.set_text(value);
  // The texts grow with the layout, as the node card's beside them do.
  const ui::ColorScheme& scheme = ui::Theme::instance().scheme();
  home_card::styleText(_title, 11 * scale, Pango::WEIGHT_NORMAL, scheme.outline);
  home_card::styleText(_value, 13 * scale, Pango::WEIGHT_SEMIBOLD,
                       scheme.dark() ? ui::Color::fromArgb(0xFFFFFFFF) : ui::Color::fromArgb(0xFF1C1C1E));
  _icon->setActive(active);
  _dot->setActive(active);
  const double ui = ui::Theme::instance().scale();
  // Spacings take both the layout's scale and the theme's, and are rounded once at the end: 14 at
  // a layout scale of 1.25 and a theme scale of 1 is 17.5, which becomes 18.
  const int across = int(std::lround(14 * scale * ui)), down = int(std::lround(11 * scale * ui));
  _row.set_margin_start(across);
  _row.set_margin_end(across);
  _row.set_margin_top(down);
  _row.set_margin_bottom(down);
  _row.set_spacing(int(std::lround(12 * scale * ui)));
  // Keeps the value clear of the dot, which as an overlay takes no width of its own: 8 for the dot
  // and 4 of gap. The layout's scale is left out because the dot stays at 8 in every layout.
  _value.set_margin_end(int(std::lround((8 + 4) * ui)));
  _icon->setLogicalSize(38 * scale, 38 * scale);
  setOnTap(std::move(onTap));
}

}  // namespace client
