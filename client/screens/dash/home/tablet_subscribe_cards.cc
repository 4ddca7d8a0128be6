/*
 * Builds the four pages of a stack once, in the constructor, and from then on refills and switches
 * them. The model given to show() already holds the finished texts, tones and used share, so what
 * is decided here is size, colour and visibility. Taps travel the other way, through the callbacks
 * in _actions; the tap handlers change no widget themselves, and new state appears with the next
 * show(). The ring on the plan page is a custom painter that keeps the last values it was given
 * and draws from them whenever GTK asks.
 */
#include "client/screens/dash/home/tablet_subscribe_cards.h"

#include <algorithm>
#include <cmath>

#include <pangomm/layout.h>

#include "client/components/circular_progress_painter.h"
#include "client/components/text_wrap.h"
#include "platform/ui/theme.h"

namespace client {


// The used share as a ring in the middle of whatever room the traffic card leaves, with the
// percentage inside it.
class TabletSubscribeCards::UsageRing : public ui::Painter {
 public:
  // Bounds for the side of the ring's square. They are fixed, while the stroke that show() passes
  // in grows with the page scale.
  static constexpr double minSide = 60, maxSide = 130;

  UsageRing() : ui::Painter(minSide, minSide) { set_name("home-tablet-ring"); }
  // Stores the values and requests a redraw; the drawing itself happens later in paint(). The
  // number is shown as given, and paint() adds the percent sign below it.
  void set(double progress, const ui::Color& colour, double stroke, std::string number) {
    _progress = progress;
    _colour = colour;
    _stroke = stroke;
    _number = std::move(number);
    queue_draw();
  }
  // The ring takes three quarters of the shorter edge, within the bounds. A room of 200 by 120
  // gives 0.75 * 120 = 90; 300 by 300 gives 225, cut to 130; 60 by 60 gives 45, raised to 60.
  static double sideFor(double width, double height) {
    return std::clamp(0.75 * std::min(width, height), minSide, maxSide);
  }

 protected:
  // Size, track and muted text colour are worked out afresh on each draw, so they follow the
  // allocation and the current theme. The arc and the number use the stored _colour, which changes
  // only through set(), so a theme change needs another show() to reach them.
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) override {
    const ui::ColorScheme& scheme = ui::Theme::instance().scheme();
    const bool dark = scheme.dark();
    const ui::Color track = dark ? ui::Color::fromArgb(0xFFFFFFFF).withAlpha(0.08) : ui::Color::fromArgb(0xFF000000).withAlpha(0.06);
    const double side = sideFor(w, h);
    // The shift puts the square in the middle of the area for the ring alone. It must be undone
    // before the texts, because their positions are computed from the full width and height.
    cr->save();
    cr->translate((w - side) / 2, (h - side) / 2);
    CircularProgressPainter(_progress, _colour, track, _stroke).paint(cr, side, side);
    cr->restore();

    // Both font sizes are tied to the side, so the text keeps its proportion to the ring: a side
    // of 100 gives 26 for the number and 13 for the sign.
    auto number = textLayout(_number, 0.26 * side, Pango::WEIGHT_ULTRABOLD);
    auto percent = textLayout("%", 0.13 * side, Pango::WEIGHT_MEDIUM);
    int nw, nh, pw, ph;
    number->get_pixel_size(nw, nh);
    percent->get_pixel_size(pw, ph);
    // Centres the two lines as one block. With h = 120, nh = 28 and ph = 14 the top is 60 - 21 =
    // 39, the sign starts at 67 and ends at 81, leaving 39 below. Dividing by 2.0 keeps the half
    // pixel that integer division would drop.
    const double top = h / 2 - (nh + ph) / 2.0;
    cr->set_source_rgba(_colour.r, _colour.g, _colour.b, _colour.a);
    cr->move_to(w / 2 - nw / 2.0, top);
    number->show_in_cairo_context(cr);
    const ui::Color muted = home_card::secondaryText(scheme);
    cr->set_source_rgba(muted.r, muted.g, muted.b, muted.a);
    cr->move_to(w / 2 - pw / 2.0, top + nh);
    percent->show_in_cairo_context(cr);
  }

 private:
  // Starts from the widget's own style font, so the family follows the theme, and overrides only
  // size and weight.
  Glib::RefPtr<Pango::Layout> textLayout(const std::string& text, double size, Pango::Weight weight) {
    auto layout = create_pango_layout(text);
    Pango::FontDescription font = get_style_context()->get_font();
    // An absolute size is in Pango units, PANGO_SCALE to a pixel, and does not depend on the
    // screen's font resolution as a size in points would.
    font.set_absolute_size(size * PANGO_SCALE);
    font.set_weight(weight);
    layout->set_font_description(font);
    return layout;
  }

  double _progress = 0, _stroke = 6;
  ui::Color _colour;
  std::string _number;
};


// Creates every page and connects every handler here, so that show() can run any number of times
// without adding a child or a second handler.
TabletSubscribeCards::TabletSubscribeCards(SubscribeCardActions actions)
    : _actions(std::move(actions)), _ring(std::make_unique<UsageRing>()) {
  home_card::registerStyle();
  set_name("home-tablet-cards");
  // The stack asks for the width of its widest page whichever one is visible, so switching does
  // not change the requested width; the requested height follows the visible page.
  set_hhomogeneous(true);
  set_vhomogeneous(false);
  set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);

  _spinner.set_name("home-tablet-spinner");
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  add(_spinner, "loading");

  _errorText.set_name("home-tablet-error");
  wrapText(_errorText);
  _errorText.set_justify(Gtk::JUSTIFY_CENTER);
  _errorTap.set_name("home-tablet-error-tap");
  _errorTap.add(_errorText);
  _errorTap.set_halign(Gtk::ALIGN_CENTER);
  _errorTap.set_valign(Gtk::ALIGN_CENTER);
  // Calling an empty std::function throws, so each handler tests its callback first. This lets a
  // caller leave out the actions it does not need.
  _errorTap.setOnTap([this] {
    if (_actions.retry) _actions.retry();
  });
  add(_errorTap, "error");

  _noPlanTitle.set_name("home-tablet-no-plan-title");
  _noPlanHint.set_name("home-tablet-no-plan-hint");
  for (Gtk::Label* l : {&_noPlanTitle, &_noPlanHint}) {
    l->set_justify(Gtk::JUSTIFY_CENTER);
    wrapText(*l);
  }
  _rocket.set_halign(Gtk::ALIGN_CENTER);
  _buyNow.signal_clicked().connect([this] {
    if (_actions.buyNow) _actions.buyNow();
  });
  _purchased.signal_clicked().connect([this] {
    if (_actions.alreadyPurchased) _actions.alreadyPurchased();
  });
  _purchased.set_halign(Gtk::ALIGN_CENTER);
  _buyNow.get_style_context()->add_class("home-tablet-button");
  _purchased.get_style_context()->add_class("home-tablet-button");
  _noPlan.set_valign(Gtk::ALIGN_CENTER);
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&_rocket, &_noPlanTitle, &_noPlanHint, &_buyNow, &_purchased}) {
    _noPlan.pack_start(*w, Gtk::PACK_SHRINK);
  }
  _noPlanCard.setChild(_noPlan);
  _noPlanCard.set_name("home-tablet-no-plan");
  add(_noPlanCard, "noplan");

  // Plan card.
  home_card::singleLine(_planLabel, "home-tablet-plan-label");
  home_card::singleLine(_planName, "home-tablet-plan-name");
  _planTexts.pack_start(_planLabel, Gtk::PACK_SHRINK);
  _planTexts.pack_start(_planName, Gtk::PACK_SHRINK);
  _planTexts.set_valign(Gtk::ALIGN_CENTER);
  _planTile.set_valign(Gtk::ALIGN_CENTER);
  _refresh.set_name("home-tablet-refresh");
  _refresh.set_valign(Gtk::ALIGN_CENTER);
  // Refreshing and retrying after a failure are the same action, so the icon shares the callback
  // of the error page.
  _refresh.setOnTap([this] {
    if (_actions.retry) _actions.retry();
  });
  _planRow.pack_start(_planTile, Gtk::PACK_SHRINK);
  _planRow.pack_start(_planTexts, Gtk::PACK_EXPAND_WIDGET);
  _planRow.pack_end(_refresh, Gtk::PACK_SHRINK);
  _planCard.setChild(_planRow);
  _planCard.set_name("home-tablet-plan-card");

  // Expiry card.
  home_card::singleLine(_expiryLabel, "home-tablet-expiry-label");
  home_card::singleLine(_expiryLine, "home-tablet-expiry");
  home_card::singleLine(_resetLine, "home-tablet-reset");
  // Keeps the show_all() at the end of the constructor from revealing the line; show() decides
  // whether it is visible.
  _resetLine.set_no_show_all(true);
  _expiryTexts.pack_start(_expiryLabel, Gtk::PACK_SHRINK);
  _expiryTexts.pack_start(_expiryLine, Gtk::PACK_SHRINK);
  _expiryTexts.pack_start(_resetLine, Gtk::PACK_SHRINK);
  _expiryTexts.set_valign(Gtk::ALIGN_CENTER);
  _expiryTile.set_valign(Gtk::ALIGN_CENTER);
  _daysNumber.set_name("home-tablet-days");
  _daysUnit.set_name("home-tablet-days-unit");
  _daysNumber.set_xalign(1);
  _daysUnit.set_xalign(1);
  _days.pack_start(_daysNumber, Gtk::PACK_SHRINK);
  _days.pack_start(_daysUnit, Gtk::PACK_SHRINK);
  _days.set_valign(Gtk::ALIGN_CENTER);
  // show_all() skips this box together with its children, so the two labels inside stay hidden as
  // well until show() reveals them one by one.
  _days.set_no_show_all(true);
  _expiryRow.pack_start(_expiryTile, Gtk::PACK_SHRINK);
  _expiryRow.pack_start(_expiryTexts, Gtk::PACK_EXPAND_WIDGET);
  _expiryRow.pack_end(_days, Gtk::PACK_SHRINK);
  _expiryCard.setChild(_expiryRow);
  _expiryCard.set_name("home-tablet-expiry-card");

  // Traffic card.
  _trafficLabel.set_name("home-tablet-traffic-label");
  _trafficLine.set_name("home-tablet-traffic");
  // When room is short the beginning of the line is cut and its end stays readable.
  _trafficLine.set_ellipsize(Pango::ELLIPSIZE_START);
  _trafficHead.pack_start(_trafficLabel, Gtk::PACK_SHRINK);
  _trafficHead.pack_end(_trafficLine, Gtk::PACK_SHRINK);
  _traffic.pack_start(_trafficHead, Gtk::PACK_SHRINK);
  // The ring is the expanding child, so it receives the height that the heading leaves over. The
  // unique_ptr keeps ownership; the box only holds a reference.
  _traffic.pack_start(*_ring, Gtk::PACK_EXPAND_WIDGET);
  _trafficCard.setChild(_traffic);
  _trafficCard.set_name("home-tablet-traffic-card");

  _cards.set_name("home-tablet-plan");
  // Four equal rows, of which the traffic card takes two, produce the height ratio. The card also
  // covers the gap between its rows: 424 high with a spacing of 8 leaves 4 * 100, so the cards are
  // 100, 100 and 208 high.
  _cards.set_row_homogeneous(true);
  _cards.set_column_homogeneous(true);
  _cards.attach(_planCard, 0, 0, 1, 1);
  _cards.attach(_expiryCard, 0, 1, 1, 1);
  _cards.attach(_trafficCard, 0, 2, 1, 2);
  for (AppCard* card : {&_planCard, &_expiryCard, &_trafficCard}) {
    card->set_hexpand(true);
    card->set_vexpand(true);
  }
  add(_cards, "plan");
  // A stack can only switch to a child that is itself visible, so the pages must be shown before
  // the first show() with a model.
  show_all();
}

// Defined here because the header only declares UsageRing, and unique_ptr needs the complete type
// to delete it.
TabletSubscribeCards::~TabletSubscribeCards() = default;

// Brings the page for the model's variant up to date and then makes it visible; the other pages
// keep their old content. This overload hides the show() without arguments inherited from
// Gtk::Widget.
void TabletSubscribeCards::show(const SubscribeCardModel& m, bool refreshing, bool checkingPurchase,
                                const Translate& translate, double s) {
  const ui::ColorScheme& scheme = ui::Theme::instance().scheme();
  const bool dark = scheme.dark();
  const ui::Color strong = dark ? ui::Color::fromArgb(0xFFFFFFFF) : ui::Color::fromArgb(0xFF1C1C1E);
  const ui::Color muted = home_card::secondaryText(scheme);
  const double tint = dark ? 0.15 : 0.08;

  using Variant = SubscribeCardModel::Variant;
  // The spinner and the refresh icon belong to one page each, so both are put to rest when another
  // page is about to appear.
  if (m.variant != Variant::loading) _spinner.stop();
  if (m.variant != Variant::plan) _refresh.set(false, 16 * s, scheme.outline);
  switch (m.variant) {
    case Variant::loading: {
      const int side = home_card::px(24 * s);
      _spinner.set_size_request(side, side);
      _spinner.start();
      set_visible_child("loading");
      break;
    }
    case Variant::error:
      _errorText.set_text(translate("home.load_failed_retry"));
      home_card::styleText(_errorText, 13 * s, Pango::WEIGHT_NORMAL, scheme.error);
      set_visible_child("error");
      break;
    case Variant::noPlan: {
      const int pad = home_card::px(20 * s);
      _noPlan.set_margin_start(pad);
      _noPlan.set_margin_end(pad);
      _noPlan.set_margin_top(pad);
      _noPlan.set_margin_bottom(pad);
      _rocket.set(scheme.primary, 0.1, 40 * s, 18 * s);
      _rocket.set_margin_bottom(home_card::px(12 * s));
      _noPlanTitle.set_text(translate("home.no_subscription"));
      home_card::styleText(_noPlanTitle, 15 * s, Pango::WEIGHT_BOLD, strong);
      _noPlanTitle.set_margin_bottom(home_card::px(4 * s));
      _noPlanHint.set_text(translate("home.buy_to_start"));
      home_card::styleText(_noPlanHint, 11 * s, Pango::WEIGHT_NORMAL, muted);
      _noPlanHint.set_margin_bottom(home_card::px(16 * s));
      // The third argument is the waiting state. Buying never waits here, while the button below
      // follows checkingPurchase.
      _buyNow.set(translate("home.buy_now"), 13 * s, false, Pango::WEIGHT_BOLD);
      _buyNow.setInnerPadding(0, home_card::px(9 * s));
      _buyNow.set_margin_bottom(home_card::px(8 * s));
      _purchased.set(translate("home.already_purchased"), 13 * s, checkingPurchase, Pango::WEIGHT_BOLD);
      _purchased.setInnerPadding(home_card::px(16 * s), home_card::px(9 * s));
      set_visible_child("noplan");
      break;
    }
    case Variant::plan: {
      _cards.set_row_spacing(home_card::px(8 * s));
      const int pad = home_card::px(16 * s);
      for (Gtk::Widget* content : std::initializer_list<Gtk::Widget*>{&_planRow, &_expiryRow, &_traffic}) {
        content->set_margin_start(pad);
        content->set_margin_end(pad);
        content->set_margin_top(pad);
        content->set_margin_bottom(pad);
      }
      _planRow.set_spacing(home_card::px(12 * s));
      _planTile.set(scheme.primary, tint, 40 * s, 20 * s);
      _planLabel.set_text(translate("home.current_plan"));
      home_card::styleText(_planLabel, 11 * s, Pango::WEIGHT_MEDIUM, muted);
      _planName.set_text(m.planName);
      home_card::styleText(_planName, 16 * s, Pango::WEIGHT_BOLD, strong);
      _refresh.set(refreshing, 16 * s, scheme.outline);

      // Urgency turns both the tile and the expiry line to the error colour. Otherwise they
      // differ: the tile is primary and the line has the strong text colour.
      const ui::Color expiryColour = m.expiryUrgent ? scheme.error : scheme.primary;
      _expiryRow.set_spacing(home_card::px(12 * s));
      _expiryTile.set(expiryColour, tint, 40 * s, 20 * s);
      _expiryLabel.set_text(translate("traffic.expiry"));
      home_card::styleText(_expiryLabel, 11 * s, Pango::WEIGHT_MEDIUM, muted);
      _expiryLine.set_text(m.tabletExpiryLine);
      home_card::styleText(_expiryLine, 14 * s, Pango::WEIGHT_SEMIBOLD, m.expiryUrgent ? scheme.error : strong);
      _resetLine.set_visible(!m.resetLine.empty());
      _resetLine.set_text(m.resetLine);
      _resetLine.set_margin_top(home_card::px(2 * s));
      home_card::styleText(_resetLine, 11 * s, Pango::WEIGHT_MEDIUM, muted);
      // The box and both labels need their own switch, since show_all() passed over all three.
      // Zero days is still a value and shows as "0"; only an unset optional hides the block.
      _days.set_visible(m.daysLeft.has_value());
      _daysNumber.set_visible(m.daysLeft.has_value());
      _daysUnit.set_visible(m.daysLeft.has_value());
      if (m.daysLeft) {
        _daysNumber.set_text(std::to_string(*m.daysLeft));
        // Four digits or more get a smaller font to limit the width: at scale 1, 999 is drawn at
        // 24 and 1000 at 18.
        home_card::styleText(_daysNumber, (*m.daysLeft >= 1000 ? 18 : 24) * s, Pango::WEIGHT_ULTRABOLD,
                  home_card::toneColour(m.daysTone, scheme));
        _daysUnit.set_text(translate("home.days_unit"));
        home_card::styleText(_daysUnit, 11 * s, Pango::WEIGHT_NORMAL, muted);
      }

      _trafficHead.set_spacing(home_card::px(8 * s));
      _traffic.set_spacing(home_card::px(8 * s));
      _trafficLabel.set_text(translate("home.traffic_usage"));
      home_card::styleText(_trafficLabel, 11 * s, Pango::WEIGHT_MEDIUM, muted);
      _trafficLine.set_text(m.trafficLine);
      home_card::styleText(_trafficLine, 11 * s, Pango::WEIGHT_NORMAL, muted);
      // The arc uses the numeric share and the centre shows the model's own text, so the two agree
      // only as far as the model makes them.
      _ring->set(m.used, home_card::toneColour(m.usageTone, scheme), 6 * s, m.percentNumber);
      set_visible_child("plan");
      break;
    }
  }
}

}  // namespace client
