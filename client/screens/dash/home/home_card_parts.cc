/*
 * Styles and draws the small pieces the home cards are built from. Text sizes and pixel lengths
 * are multiplied by the theme's scale at the moment of the call, so a caller has to set them again
 * when the scale changes. A button's look is split in two: its constructor adds CSS classes, and
 * the sheet that registerStyle() hands to the theme gives those classes their colours. The painted
 * pieces keep the last values they were set to and paint from them.
 */
#include "client/screens/dash/home/home_card_parts.h"

#include <cmath>

#include <pangomm/attrlist.h>

#include "platform/ui/theme.h"

namespace client::home_card {
namespace {

// These two stay the same in light and dark themes; the other tones follow the colour scheme.
const ui::Color kCardGreen = ui::Color::fromArgb(0xFF22C55E);
const ui::Color kCardOrange = ui::Color::fromArgb(0xFFFF9500);

std::string homeCardStyle(const ui::StyleContext& s) {
  const ui::ColorScheme& c = s.scheme;
  std::string css;
  const std::string base = "min-height: " + s.px(30) + "; padding: 0 " + s.px(10) + "; border-radius: " + s.px(8) +
                           "; border: none; background-image: none; box-shadow: none; text-shadow: none;";
  // One colour gives the whole look: full strength for the text, 12 percent behind it, 18 under
  // the pointer and 6 when disabled. The disabled rule repeats the text colour so that a general
  // :disabled rule does not grey it.
  auto tint = [&](const std::string& cls, const ui::Color& colour) {
    css += "button." + cls + " { " + base + " background-color: " + colour.withAlpha(0.12).css() +
           "; color: " + colour.css() + "; }\n";
    css += "button." + cls + ":hover { background-color: " + colour.withAlpha(0.18).css() + "; }\n";
    css += "button." + cls + ":disabled { background-color: " + colour.withAlpha(0.06).css() +
           "; color: " + colour.css() + "; }\n";
  };
  tint("home-sub-tint-primary", c.primary);
  tint("home-sub-tint-orange", kCardOrange);
  css += "button.home-sub-filled-primary { " + base + " background-color: " + c.primary.css() +
         "; color: #ffffff; }\n";
  css += "button.home-sub-filled-primary:hover { background-color: " + c.primary.mix(c.onPrimary, 0.08).css() +
         "; }\n";
  // A label is a CSS node of its own, so without this a theme rule for labels could override the
  // button's text colour.
  css += "button.home-sub-button label { color: inherit; }\n";
  // The tablet card's pair: rounder, sized by their inner padding, the tint a shade lighter.
  css += "button.home-sub-button.home-tablet-button { min-height: 0; padding: 0; border-radius: " + s.px(10) + "; }\n";
  // Two classes outweigh the plain one-class tint rule above.
  css += "button.home-sub-tint-primary.home-tablet-button { background-color: " + c.primary.withAlpha(0.1).css() +
         "; }\n";
  // Needed because the rule above is as specific as the one-class :disabled rule and comes later,
  // so it would win over it.
  css += "button.home-sub-tint-primary.home-tablet-button:disabled { background-color: " +
         c.primary.withAlpha(0.05).css() + "; }\n";
  auto badge = [&](const std::string& cls, const ui::Color& colour) {
    css += ".home-sub-badge." + cls + " { background-color: " + colour.withAlpha(0.14).css() + "; color: " +
           colour.css() + "; border-radius: " + s.px(6) + "; padding: " + s.px(2) + " " + s.px(8) + "; }\n";
  };
  badge("tone-primary", c.primary);
  badge("tone-green", kCardGreen);
  badge("tone-orange", kCardOrange);
  badge("tone-error", c.error);
  return css;
}

// Absolute sizes count in 1/PANGO_SCALE of a device pixel: 14 at scale 1.5 is 21 pixels, stored as
// 21 * 1024 = 21504. Unlike point sizes they are not multiplied by the font resolution.
Pango::AttrList textAttributes(double logicalSize, Pango::Weight weight) {
  Pango::AttrList attrs;
  auto size =
      Pango::Attribute::create_attr_size_absolute(int(std::lround(logicalSize * ui::Theme::instance().scale() * PANGO_SCALE)));
  attrs.insert(size);
  auto bold = Pango::Attribute::create_attr_weight(weight);
  attrs.insert(bold);
  return attrs;
}

}  // namespace

// Primary leaves the switch for the last return, which also catches a value outside the enum.
ui::Color toneColour(CardTone tone, const ui::ColorScheme& scheme) {
  switch (tone) {
    case CardTone::green:
      return kCardGreen;
    case CardTone::orange:
      return kCardOrange;
    case CardTone::error:
      return scheme.error;
    case CardTone::primary:
      break;
  }
  return scheme.primary;
}

ui::Color secondaryText(const ui::ColorScheme& scheme) { return scheme.onSurfaceVariant; }

// Rounds to the nearest pixel: 10 at scale 1.25 is 12.5 and gives 13.
int px(double logical) { return int(std::lround(logical * ui::Theme::instance().scale())); }

// Replaces the label's whole attribute list, so attributes set on it earlier are lost.
void styleText(Gtk::Label& label, double logicalSize, Pango::Weight weight, const ui::Color& colour) {
  Pango::AttrList attrs = textAttributes(logicalSize, weight);
  label.set_attributes(attrs);
  label.override_color(Gdk::RGBA(colour.css()), Gtk::STATE_FLAG_NORMAL);
}

// Single line mode takes the height from the font and not from the text, so the row keeps its
// height when the text changes.
void singleLine(Gtk::Label& label, const std::string& name) {
  label.set_name(name);
  label.set_xalign(0);
  label.set_ellipsize(Pango::ELLIPSIZE_END);
  label.set_single_line_mode(true);
}

// The static is initialised on the first call only, so each CardButton can call this from its
// constructor.
void registerStyle() {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("home-subscribe-card", homeCardStyle);
    return true;
  }();
  (void)registered;
}

class RefreshIcon::Arrow : public ui::Painter {
 public:
  Arrow() : ui::Painter(14, 14) {}
  void set(double turn, double size, const ui::Color& colour) {
    // Both the animation's ticks and RefreshIcon::set() arrive here, often with nothing new to
    // draw.
    if (turn == _turn && size == _size && colour == _colour) return;
    _turn = turn;
    _colour = colour;
    if (size != _size) {
      _size = size;
      setLogicalSize(size, size);
    }
    queue_draw();
  }

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) override {
    cr->translate(w / 2, h / 2);
    // The origin is at the centre by now, so the arrow turns on the spot; a turn of 0.25 is a
    // quarter circle.
    cr->rotate(_turn * 2 * M_PI);
    drawIcon(cr, IconShape::refresh, 0, 0, std::min(w, h), _colour);
  }

 private:
  double _turn = 0, _size = 14;
  ui::Color _colour;
};

RefreshIcon::RefreshIcon() : _arrow(std::make_unique<Arrow>()) {
  add(*_arrow);
  _arrow->show();
  // Size and colour are read at each tick, so a change made during a turn needs no new connection.
  _tick = _turn.signalValue().connect([this](double value) { _arrow->set(value, _size, _colour); });
}

// Defined here because deleting the arrow needs the complete type, which the header only declares.
RefreshIcon::~RefreshIcon() = default;

void RefreshIcon::set(bool turning, double size, const ui::Color& colour) {
  _size = size;
  _colour = colour;
  // A turn under way is left alone, so repeated calls do not restart it. The stopping branch also
  // catches an animation that has ended away from 0.
  if (turning && !_turn.running()) {
    _turn.repeat();
  } else if (!turning && (_turn.running() || _turn.value() != 0)) {
    _turn.stop();
    _turn.setValue(0);
  }
  _arrow->set(_turn.value(), size, colour);
}

IconTile::IconTile(IconShape shape, double side, double radius)
    : ui::Painter(side, side), _shape(shape), _radius(radius), _iconSize(side / 2) {}

void IconTile::set(const ui::Color& colour, double tintAlpha, double side, double iconSize) {
  _colour = colour;
  _tintAlpha = tintAlpha;
  _iconSize = iconSize;
  setLogicalSize(side, side);
  queue_draw();
}

void IconTile::paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
  // Half the shorter side is the largest radius that fits: a 20 by 20 tile with radius 12 is drawn
  // with 10, as a circle.
  ui::roundedRectPath(cr, 0, 0, w, h, std::min(_radius, std::min(w, h) / 2));
  // The tint multiplies the colour's own alpha; the icon then goes on top in the untinted colour.
  cr->set_source_rgba(_colour.r, _colour.g, _colour.b, _colour.a * _tintAlpha);
  cr->fill();
  drawIcon(cr, _shape, w / 2, h / 2, _iconSize, _colour);
}

CardButton::CardButton(const std::string& name, Look look) {
  registerStyle();
  set_name(name);
  _label.set_name(name + "-label");
  _spinner.set_name(name + "-spinner");
  auto style = get_style_context();
  style->add_class("home-sub-button");
  switch (look) {
    case Look::tintPrimary:
      style->add_class("home-sub-tint-primary");
      break;
    case Look::tintOrange:
      style->add_class("home-sub-tint-orange");
      break;
    case Look::filledPrimary:
      style->add_class("home-sub-filled-primary");
      break;
  }
  _label.set_ellipsize(Pango::ELLIPSIZE_END);
  _content.add(_label);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  // Keeps show_all calls, here or on a parent, from showing the spinner; busy() reads its
  // visibility.
  _spinner.set_no_show_all(true);
  _content.add_overlay(_spinner);
  add(_content);
  show_all_children();
}

// The margins lie inside the button, so its background covers them.
void CardButton::setInnerPadding(int across, int down) {
  _content.set_margin_start(across);
  _content.set_margin_end(across);
  _content.set_margin_top(down);
  _content.set_margin_bottom(down);
}

void CardButton::set(const std::string& text, double textSize, bool busy, Pango::Weight weight) {
  _label.set_text(text);
  Pango::AttrList attrs = textAttributes(textSize, weight);
  _label.set_attributes(attrs);
  // The label keeps its room while hidden, so that the button does not change size.
  _label.set_opacity(busy ? 0 : 1);
  // Text of 14 at scale 1 gives 14 * 7 / 6 * 1.2 = 19.6, so 20 pixels. The product starts from a
  // double, so 7 / 6 is not cut to 1.
  const int spin = px(textSize * 7 / 6 * 1.2);
  _spinner.set_size_request(spin, spin);
  _spinner.set_visible(busy);
  if (busy) {
    _spinner.start();
  } else {
    _spinner.stop();
  }
  // This also enables the button again when it is not busy, so a caller that wants it disabled
  // must do that afterwards.
  set_sensitive(!busy);
}

}  // namespace client::home_card
