/*
 * Draws the node card from a ready-made model and decides nothing about nodes itself. The
 * constructor builds all the parts once, with the three possible icons stacked on one tinted
 * square. After that show applies a model to them: it sets sizes, switches the icon, fills in the
 * texts and turns the tap action on or off. Label colours are fixed at that moment, so a change of
 * theme needs another call of show.
 */
#include "client/screens/dash/home/node_card.h"

#include <cmath>

#include <pangomm/attrlist.h>

#include "platform/ui/painter.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// Takes a logical size and applies the theme's scale itself, so callers must not. Pango counts in
// units of 1/1024: 13 at a scale of 1 becomes 13312. The new list replaces the label's old one, so
// leaving out the weight brings back the normal weight.
void sizeText(Gtk::Label& label, double logicalSize, bool bold) {
  Pango::AttrList attrs;
  auto size = Pango::Attribute::create_attr_size_absolute(int(std::lround(logicalSize * ui::Theme::instance().scale() * PANGO_SCALE)));
  attrs.insert(size);
  if (bold) {
    auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_SEMIBOLD);
    attrs.insert(weight);
  }
  label.set_attributes(attrs);
}

void colourText(Gtk::Label& label, const ui::Color& c) {
  label.override_color(Gdk::RGBA(c.css()), Gtk::STATE_FLAG_NORMAL);
}

}  // namespace

// The rounded square behind the icon: a faint neutral tint while the core is not running, a
// faint tint of the primary colour once it runs.
class NodeCard::IconBack : public ui::Painter {
 public:
  IconBack() : ui::Painter(38, 38) {}
  void setRunning(bool running) {
    if (running == _running) return;
    _running = running;
    queue_draw();
  }

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) override {
    const ui::ColorScheme& scheme = ui::Theme::instance().scheme();
    const ui::Color c = _running ? scheme.primary.withAlpha(0.10) : scheme.outline.withAlpha(0.10);
    // The radius follows the square as it grows with the layout: a side of 38 gives about 11.
    const double r = std::min(w, h) * 0.29;
    ui::roundedRectPath(cr, 0, 0, w, h, r);
    cr->set_source_rgba(c.r, c.g, c.b, c.a);
    cr->fill();
  }

 private:
  bool _running = false;
};

NodeCard::NodeCard() : _iconBack(std::make_unique<IconBack>()) {
  set_name("home-node-card");
  _caption.set_name("home-node-caption");
  _main.set_name("home-node-main");
  _spinner.set_name("home-node-spinner");
  _flag.set_name("home-node-flag");
  _globe.set_name("home-node-globe");
  _bars.set_name("home-node-bars");
  _chevron.set_name("home-node-chevron");

  _iconSquare.add(*_iconBack);
  for (Gtk::Widget* icon : std::initializer_list<Gtk::Widget*>{&_spinner, &_globe, &_flag}) {
    icon->set_halign(Gtk::ALIGN_CENTER);
    icon->set_valign(Gtk::ALIGN_CENTER);
    _iconSquare.add_overlay(*icon);
    // Keeps the show_all at the constructor's end from revealing all three icons on top of each
    // other; show makes visible the one the model names.
    icon->set_no_show_all(true);
  }
  _iconSquare.set_valign(Gtk::ALIGN_CENTER);

  for (Gtk::Label* label : {&_caption, &_main}) {
    label->set_halign(Gtk::ALIGN_START);
    label->set_xalign(0);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_single_line_mode(true);
    _texts.pack_start(*label, Gtk::PACK_SHRINK);
  }
  _texts.set_spacing(1);
  _texts.set_valign(Gtk::ALIGN_CENTER);
  _bars.set_valign(Gtk::ALIGN_CENTER);
  _chevron.set_valign(Gtk::ALIGN_CENTER);
  _bars.set_no_show_all(true);
  _chevron.set_no_show_all(true);

  _row.pack_start(_iconSquare, Gtk::PACK_SHRINK);
  _row.pack_start(_texts, Gtk::PACK_EXPAND_WIDGET);
  _row.pack_start(_bars, Gtk::PACK_SHRINK);
  _row.pack_start(_chevron, Gtk::PACK_SHRINK);
  _card.setChild(_row);
  add(_card);
  show_all();
}

// Has to stand after IconBack's definition, as the unique_ptr deletes a complete type here.
NodeCard::~NodeCard() = default;

void NodeCard::show(const NodeCardModel& m, std::function<void()> onTap, double scale) {
  const ui::ColorScheme& scheme = ui::Theme::instance().scheme();
  const double ui = ui::Theme::instance().scale();
  // For margins and spacing, which GTK takes in whole pixels: 11 at a layout scale of 1.25 and a
  // theme scale of 1 is 13.75, so 14. Sizes passed to the painters, icons and sizeText stay
  // logical.
  auto px = [ui](double logical) { return int(std::lround(logical * ui)); };

  _row.set_margin_start(px(14 * scale));
  _row.set_margin_end(px(14 * scale));
  _row.set_margin_top(px(11 * scale));
  _row.set_margin_bottom(px(11 * scale));
  _row.set_spacing(px(12 * scale));
  _iconBack->setLogicalSize(38 * scale, 38 * scale);
  _iconBack->setRunning(!m.muted);

  // The model names a single icon, so the three visibility tests below let at most one through.
  // The spinner is also stopped when hidden, so that it does not keep animating unseen.
  _spinner.set_visible(m.icon == NodeCardModel::Icon::spinner);
  if (m.icon == NodeCardModel::Icon::spinner) {
    _spinner.start();
  } else {
    _spinner.stop();
  }
  _globe.set_visible(m.icon == NodeCardModel::Icon::idleGlobe);
  _globe.set(IconShape::globe, scheme.outline);
  _globe.setSize(19 * scale);
  _flag.set_visible(m.icon == NodeCardModel::Icon::flag);
  _flag.set(m.flagTag, 19 * scale, scheme.primary);

  _caption.set_text(m.caption);
  sizeText(_caption, 11 * scale, false);
  colourText(_caption, scheme.outline);
  _main.set_text(m.mainLine);
  sizeText(_main, 13 * scale, true);
  colourText(_main, m.muted ? scheme.outline : scheme.onSurface);

  _bars.set_visible(m.ready);
  _chevron.set_visible(m.ready);
  _bars.set(m.delay, m.testing);
  _chevron.set(IconShape::chevronRight, scheme.outline);

  set_opacity(m.ready ? 1.0 : 0.5);
  // When the card is not ready an empty action is set on purpose: merely skipping the call would
  // leave the action from an earlier, ready state in place.
  setOnTap(m.ready ? std::move(onTap) : std::function<void()>());
}

}  // namespace client
