/*
 * Lays out one plan as a column inside a card: name and traffic, an optional description, a
 * divider, then either a free notice or a price button. Everything is decided once, in the
 * constructor, from the card's own copy of the plan, so a changed plan needs a new card. The
 * period helpers choose the last row, and a tap on the price hands that same period to the buy
 * callback.
 */
#include "client/components/plan_card.h"

#include "client/components/rich_content_view.h"
#include "client/components/text_wrap.h"
#include "client/controllers/purchase/plan_periods.h"
#include "client/services/singbox/text_forms.h"
#include "platform/l10n/translations.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string planCardStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".plan-card { margin-bottom: " + s.px(12) + "; }\n";
  css += ".plan-card-name { font-size: " + s.px(16) + "; font-weight: 700; color: " + c.onSurface.css() + "; }\n";
  css += ".plan-card-traffic { font-size: " + s.px(12) + "; font-weight: 700; color: " + c.primary.css() +
         "; background-color: " + c.primary.withAlpha(0.1).css() + "; border-radius: " + s.px(8) + "; padding: " +
         s.px(3) + " " + s.px(8) + "; }\n";
  css += ".plan-card-description { margin-top: " + s.px(10) + "; }\n";
  css += ".plan-card-divider { min-height: " + s.px(0.5) + "; background-color: " + c.outlineVariant.withAlpha(0.6).css() +
         "; margin: " + s.px(12) + " 0; }\n";
  css += ".plan-card-free { font-size: " + s.px(14) + "; color: " + c.onSurfaceVariant.css() + "; }\n";
  css += ".plan-card-buy { background-color: " + c.primary.css() + "; border-radius: " + s.px(10) + "; padding: " +
         s.px(11) + " 0; }\n";
  css += ".plan-card-price { font-size: " + s.px(15) + "; font-weight: 700; color: white; }\n";
  return css;
}

}  // namespace

PlanCard::PlanCard(Translate translate, PlanData plan, OnBuy onBuy, UrlOpener* browser)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      _translate(std::move(translate)),
      _plan(std::move(plan)),
      _browser(browser),
      _onBuy(std::move(onBuy)) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("plan-card", planCardStyle);
    return true;
  }();
  (void)registered;
  // From here on the member is read, since the parameter has been moved from. The plan's id makes
  // the widget name distinct in a list of cards.
  set_name("plan-card-" + std::to_string(_plan.id));
  get_style_context()->add_class("plan-card");
  pack_start(_card, Gtk::PACK_SHRINK);
  _card.setChild(_column);

  _name.set_text(_plan.name);
  _name.get_style_context()->add_class("plan-card-name");
  _name.set_xalign(0);
  wrapText(_name);
  // The name takes all the spare width and wraps, which keeps the traffic chip at the right edge
  // at its natural size.
  _name.set_hexpand(true);
  _traffic.set_text(std::to_string(_plan.transferEnable) + " GB");
  _traffic.get_style_context()->add_class("plan-card-traffic");
  _traffic.set_valign(Gtk::ALIGN_CENTER);
  _header.set_spacing(8);
  _header.pack_start(_name, Gtk::PACK_EXPAND_WIDGET);
  _header.pack_start(_traffic, Gtk::PACK_SHRINK);
  _column.pack_start(_header, Gtk::PACK_SHRINK);

  // Content of nothing but white space counts as no description: no view is made, the pointer
  // stays null and hasDescription() is false.
  if (!trimText(_plan.content).empty()) {
    _description = Gtk::make_managed<RichContentView>(_plan.content, _browser);
    _description->get_style_context()->add_class("plan-card-description");
    _column.pack_start(*_description, Gtk::PACK_SHRINK);
  }
  _divider.get_style_context()->add_class("plan-card-divider");
  _column.pack_start(_divider, Gtk::PACK_SHRINK);

  const auto offered = offeredPeriods(_plan);
  const auto cheapest = cheapestPeriod(_plan);
  // With no cheapest period the buy button is neither packed nor given a tap action, so it stays
  // inactive.
  if (!cheapest) {
    _free.set_text(_translate("purchase.free"));
    _free.set_name("plan-card-free");
    _free.get_style_context()->add_class("plan-card-free");
    _column.pack_start(_free, Gtk::PACK_SHRINK);
  } else {
    const std::string price = formatPriceCny(cheapest->price);
    // The "from" wording appears only when there is a choice. Periods at 1000 and 2700 fen give
    // the "from" text filled with the formatted 1000; a single period at 1000 shows that price
    // alone.
    _price.set_text(offered.size() > 1 ? l10n::fill(_translate("purchase.from_price"), {price}) : price);
    _price.set_name("plan-card-price");
    _price.get_style_context()->add_class("plan-card-price");
    _buyFace.get_style_context()->add_class("plan-card-buy");
    _buyFace.set_center_widget(_price);
    _buy.add(_buyFace);
    _buy.set_name("plan-card-buy");
    // The period is captured by value because `cheapest` ends with the constructor. Its label is
    // translated at the tap, not here, while the price passed on is the number in fen, not the
    // formatted text.
    _buy.setOnTap([this, period = *cheapest] {
      if (_onBuy) _onBuy(_plan, _translate(period.labelKey), period.key, period.price);
    });
    _column.pack_start(_buy, Gtk::PACK_SHRINK);
  }
  show_all();
}

}  // namespace client
