/*
 * Shows the user's orders as cards and opens one on a tap. The constructor connects the model to
 * render(), draws once and starts loading; each change then passes the model's state to the shared
 * list body and, when there is something to list, adds a card per order. A tap leads through
 * openOrder() to a new detail page on the navigator. routeOrderPages() is the way in: it gives the
 * settings page the factories for this page and the redeem sheet.
 */
#include "client/screens/settings/orders_page.h"

#include "client/components/app_card.h"
#include "client/components/locale_text.h"
#include "client/components/pressable.h"
#include "client/components/text_wrap.h"
#include "client/screens/settings/order_detail_page.h"
#include "client/screens/settings/order_tone.h"
#include "client/screens/settings/redeem_sheet.h"
#include "platform/ui/navigator.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string ordersStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".orders-card { margin-bottom: " + s.px(10) + "; }\n";
  // The tnum feature asks for digits of equal width, so trade numbers line up from card to card.
  css += ".orders-trade-no { font-size: " + s.px(14) + "; font-weight: 600; font-feature-settings: \"tnum\"; color: " +
         c.onSurface.css() + "; }\n";
  css += ".orders-chip { font-size: " + s.px(11) + "; font-weight: 600; border-radius: " + s.px(6) + "; padding: " +
         s.px(2) + " " + s.px(8) + "; margin-left: " + s.px(8) + "; }\n";
  css += ".orders-line { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() + "; margin-top: " + s.px(6) +
         "; }\n";
  css += ".orders-amount { font-size: " + s.px(18) + "; font-weight: 700; color: " + c.onSurface.css() +
         "; margin-left: " + s.px(12) + "; }\n";
  return css;
}

Gtk::Label& cardLabel(const std::string& text, const char* cssClass) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->get_style_context()->add_class(cssClass);
  l->set_xalign(0);
  return *l;
}

}  // namespace

// The panel and the browser are kept as a reference and a pointer, to be handed on to each detail
// page, so both must outlive this page.
OrdersPage::OrdersPage(PanelClient& panel, UrlOpener* browser, Translate translate, Toasts toasts)
    : ui::Page("orders"),
      _panel(panel),
      _browser(browser),
      _translate(std::move(translate)),
      _toasts(toasts),
      _model(_panel, _translate),
      _bar("", [this] { closeIfTop(); }),
      _body("orders", _translate, [this] { return _model.load(); }, [this] { _model.open(); }, "orders.no_orders") {
  own(_model.scope());
  own(_body.list().model().scope());
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("orders-page", ordersStyle);
    return true;
  }();
  (void)registered;
  registerOrderToneStyles();
  followLocale(_bar.titleLabel(), _translate, "orders.title");
  _root.set_name("orders-page");
  _root.get_style_context()->add_class("app-page");
  _root.pack_start(_bar, Gtk::PACK_SHRINK);
  _root.pack_start(_body, Gtk::PACK_EXPAND_WIDGET);
  _root.show_all();
  // Redraws at once, without waiting for an idle turn as the detail page does. It is connected
  // before open() so that a change made while opening is not missed.
  _model.setOnChanged([this] { render(); });
  // The cards' statuses and periods are texts of the language.
  _localeChanged = l10n::onLocaleChanged([this] { render(); });
  render();
  _model.open();
}

void OrdersPage::openOrder(const std::string& tradeNo) {
  // The list stays as it was when the user comes back; a pull brings it up to date.
  if (auto* nav = navigator()) nav->push(std::make_unique<OrderDetailPage>(_panel, _browser, _translate, _toasts, tradeNo));
}

// The trade number and status chip share the top line, with the period and time below and the
// amount at the right. The whole card is one tap target. The result is managed and must be packed
// by the caller.
Gtk::Widget& OrdersPage::buildOrderCard(const OrderCard& card) {
  auto* left = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto& tradeNo = cardLabel(card.tradeNo, "orders-trade-no");
  tradeNo.set_name("orders-trade-no");
  tradeNo.set_ellipsize(Pango::ELLIPSIZE_END);
  auto& chip = cardLabel(_translate(std::string(card.status.labelKey)), "orders-chip");
  chip.set_name("orders-status");
  // The tone class gives the chip its text colour and faint background; orders-chip sets just
  // size, weight and spacing.
  chip.get_style_context()->add_class(orderToneClass(card.status.tone));
  chip.set_valign(Gtk::ALIGN_CENTER);
  top->pack_start(tradeNo, Gtk::PACK_SHRINK);
  top->pack_start(chip, Gtk::PACK_SHRINK);
  left->pack_start(*top, Gtk::PACK_SHRINK);
  // An order without a period gets no line for it, so the time moves up and no blank gap is left.
  if (card.period) {
    auto& period = cardLabel(*card.period, "orders-line");
    period.set_name("orders-period");
    // An unlisted period key is shown as the panel wrote it.
    wrapText(period);
    left->pack_start(period, Gtk::PACK_SHRINK);
  }
  auto& time = cardLabel(card.time, "orders-line");
  time.set_name("orders-time");
  left->pack_start(time, Gtk::PACK_SHRINK);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto& amount = cardLabel(card.amount, "orders-amount");
  amount.set_name("orders-amount");
  amount.set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*left, Gtk::PACK_EXPAND_WIDGET);
  // The left column expands and the amount does not, so the amount keeps its own width at the
  // right edge.
  row->pack_end(amount, Gtk::PACK_SHRINK);
  auto* appCard = Gtk::make_managed<AppCard>(16);
  appCard->get_style_context()->add_class("orders-card");
  appCard->setChild(*row);
  // The card is a reference that need not outlast the loop in render(), so the tap handler holds
  // its own copy of the number.
  const std::string no = card.tradeNo;
  auto* tap = Gtk::make_managed<Pressable>([this, no] { openOrder(no); });
  tap->set_name("orders-card-" + no);
  tap->add(*appCard);
  return *tap;
}

// The stored functions copy translate and toasts but hold the panel by reference and the browser
// by pointer. Both must live as long as the routes can be called. Each call of routes.orders makes
// a new page with its own model.
void routeOrderPages(SettingsRoutes& routes, PanelClient& panel, UrlOpener* browser) {
  Translate translate = routes.translate;
  Toasts toasts = routes.toasts;
  routes.orders = [&panel, browser, translate, toasts] {
    return std::make_unique<OrdersPage>(panel, browser, translate, toasts);
  };
  routes.redeem = [&panel, translate, toasts](Gtk::Widget& context, std::function<void()> onDone) {
    showRedeemSheet(context, panel, translate, toasts, std::move(onDone));
  };
}

void OrdersPage::render() {
  _body.show(_model.loading, _model.error, _model.orders.empty());
  // While loading or after an error the body shows its own state and no cards are built. An empty
  // list passes this check, but the loop below then adds nothing.
  if (_model.loading || _model.error) return;
  for (const auto& card : _model.cards()) _body.cards().pack_start(buildOrderCard(card), Gtk::PACK_SHRINK);
  _body.cards().show_all();
}

}  // namespace client
