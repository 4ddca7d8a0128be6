#include "client/components/scroll_shadow.h"

namespace client {

class ScrollShadow::Strip : public ui::Painter {
 public:
  Strip(ui::Color color, bool top) : ui::Painter(1, stripHeight), _color(color), _top(top) {
    set_hexpand(true);
    set_valign(top ? Gtk::ALIGN_START : Gtk::ALIGN_END);
  }
  void setOpacity(double opacity) {
    _opacity = opacity;
    queue_draw();
  }

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) override {
    if (_opacity <= 0) return;
    // From the full colour at the outer edge through 45 % at 35 % to nothing at the inner one.
    auto g = _top ? Cairo::LinearGradient::create(0, 0, 0, height)
                  : Cairo::LinearGradient::create(0, height, 0, 0);
    g->add_color_stop_rgba(0, _color.r, _color.g, _color.b, _color.a);
    g->add_color_stop_rgba(0.35, _color.r, _color.g, _color.b, _color.a * 0.45);
    g->add_color_stop_rgba(1, _color.r, _color.g, _color.b, 0);
    cr->rectangle(0, 0, width, height);
    cr->set_source(g);
    cr->paint_with_alpha(_opacity);
  }

 private:
  ui::Color _color;
  bool _top;
  double _opacity = 0;
};

ScrollShadow::ScrollShadow(Gtk::ScrolledWindow& scrolled, ui::Color color)
    : _scrolled(scrolled),
      _top(std::make_unique<Strip>(color, true)),
      _bottom(std::make_unique<Strip>(color, false)) {
  set_name("scroll-shadow");
  _top->set_name("scroll-shadow-top");
  _bottom->set_name("scroll-shadow-bottom");
  add(_scrolled);
  add_overlay(*_top);
  add_overlay(*_bottom);
  set_overlay_pass_through(*_top, true);
  set_overlay_pass_through(*_bottom, true);
  // Only the strip whose opacity changed redraws.
  _topSub = topOpacity.listen([this](double v) { _top->setOpacity(v); });
  _bottomSub = bottomOpacity.listen([this](double v) { _bottom->setOpacity(v); });
  auto adjustment = _scrolled.get_vadjustment();
  _value = adjustment->signal_value_changed().connect([this] { _update(); });
  _changed = adjustment->signal_changed().connect([this] { _update(); });
  _firstDraw = signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) {
        _firstDraw.disconnect();
        _update();
        return false;
      },
      false);
  show_all();
}

ScrollShadow::~ScrollShadow() {
  // The list is the caller's: hand it back unparented. The strips leave while the overlay is
  // still whole: taken out later, by their own destructors, the overlay's removal no longer
  // finds them and GTK complains about freed widgets.
  if (_scrolled.get_parent() == this) remove();
  Gtk::Container::remove(*_top);
  Gtk::Container::remove(*_bottom);
}

void ScrollShadow::_update() {
  if (!get_mapped()) return;
  auto adjustment = _scrolled.get_vadjustment();
  if (!adjustment) return;
  const double offset = adjustment->get_value() - adjustment->get_lower();
  const double maxExtent = std::max(0.0, adjustment->get_upper() - adjustment->get_lower() -
                                             adjustment->get_page_size());
  topOpacity.set(topOpacityFor(offset));
  bottomOpacity.set(bottomOpacityFor(offset, maxExtent));
}

}  // namespace client
