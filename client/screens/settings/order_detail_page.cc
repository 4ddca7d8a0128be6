/*
 * Draws one order from its model and sends the user's taps back to it. The constructor registers
 * the styles, packs the title bar and four alternative bodies into the root, draws once and then
 * opens the model. Model changes go through scheduleRender() to render(), while a language change
 * calls render() directly. render() picks the one body to show, throws away the old content and
 * builds the banner, the two sections and, for a pending order, the payment part anew. The widgets
 * built there hold no state of their own, so whatever must survive a redraw belongs in the model.
 */
#include "client/screens/settings/order_detail_page.h"

#include <glibmm/main.h>
#include <gtkmm/clipboard.h>

#include "client/components/app_card.h"
#include "client/components/list_page_body.h"
#include "client/components/locale_text.h"
#include "client/components/pressable.h"
#include "client/components/scaled_icon.h"
#include "client/components/text_wrap.h"
#include "client/models/format_money.h"
#include "client/screens/settings/order_tone.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// Returns the rules for one style context: lengths go through s.px() and colours come from its
// scheme. The theme is therefore given this function and not a finished string.
std::string detailStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".order-content { padding: " + s.px(12) + " " + s.px(16) + " " + s.px(24) + " " + s.px(16) + "; }\n";
  css += ".order-banner { border-radius: " + s.px(14) + "; padding: " + s.px(16) + "; margin-bottom: " + s.px(12) +
         "; }\n";
  css += ".order-banner-label { font-size: " + s.px(17) + "; font-weight: 700; margin-left: " + s.px(10) + "; }\n";
  css += ".order-section { margin-bottom: " + s.px(12) + "; }\n";
  css += ".order-section-title { font-size: " + s.px(14) + "; font-weight: 600; color: " + c.onSurface.css() +
         "; margin-bottom: " + s.px(8) + "; }\n";
  css += ".order-row { padding: " + s.px(5) + " 0; }\n";
  css += ".order-row-label { font-size: " + s.px(13) + "; color: " + c.onSurfaceVariant.css() + "; }\n";
  css += ".order-row-value { font-size: " + s.px(13) + "; color: " + c.onSurface.css() + "; margin-left: " + s.px(12) +
         "; }\n";
  css += ".order-copy { color: " + c.primary.css() + "; margin-left: " + s.px(4) + "; }\n";
  css += ".order-method { border-radius: " + s.px(12) + "; border: " + s.px(1) + " solid " +
         c.outlineVariant.css() + "; padding: " + s.px(12) + "; margin-bottom: " + s.px(8) + "; }\n";
  // Has the same specificity as .order-method, so it must stay after that rule to win. The border
  // goes from 1 to 2 units while the padding stays at 12, so a selected row is one unit larger on
  // each side.
  css += ".order-method-selected { border: " + s.px(2) + " solid " + c.primary.css() + "; background-color: " +
         c.primary.withAlpha(0.06).css() + "; }\n";
  css += ".order-method-radio { color: " + c.outline.css() + "; margin-right: " + s.px(10) + "; }\n";
  css += ".order-method-selected .order-method-radio { color: " + c.primary.css() + "; }\n";
  css += ".order-method-name { font-size: " + s.px(14) + "; color: " + c.onSurface.css() + "; }\n";
  css += ".order-paybox { border-radius: " + s.px(14) + "; padding: " + s.px(16) + "; background-color: " +
         c.primary.withAlpha(0.1).css() + "; border: " + s.px(1) + " solid " + c.primary.withAlpha(0.35).css() +
         "; margin-top: " + s.px(4) + "; }\n";
  css += ".order-paybox-total { font-size: " + s.px(18) + "; font-weight: 700; color: " + c.primary.css() +
         "; margin-bottom: " + s.px(12) + "; }\n";
  css += ".order-paybox button { min-height: " + s.px(44) + "; }\n";
  return css;
}

// The label is managed: the container it is packed into owns it, so each result has to be packed
// somewhere. An xalign of 0 puts the text at the left of its space and 1 at the right.
Gtk::Label& textLabel(const std::string& text, const char* cssClass, double xalign = 0) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->get_style_context()->add_class(cssClass);
  l->set_xalign(xalign);
  return *l;
}

// A button's label, or a small spinner in its place while its request runs.
void busyButton(Gtk::Button& button, const std::string& label, bool busy) {
  // The button must be new and without a child, since a Gtk::Button holds just one. A change of
  // busy state is shown by rebuilding the button, not by calling this again on the same one.
  if (busy) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    button.add(*spinner);
  } else {
    // Two buttons share the row: a long label in some languages takes a second line.
    auto* text = Gtk::make_managed<Gtk::Label>(label);
    wrapText(*text);
    text->set_justify(Gtk::JUSTIFY_CENTER);
    button.add(*text);
  }
}

}  // namespace

// Members are initialised in the order the class declares them, _translate first. It takes over
// the parameter, so the initialisers after it and the body must read the member and not the
// emptied parameter.
OrderDetailPage::OrderDetailPage(PanelClient& panel, UrlOpener* browser, Translate translate, Toasts toasts,
                                 std::string tradeNo)
    : ui::Page("order-detail"),
      _translate(std::move(translate)),
      _model(
          panel, _translate, toasts, std::move(tradeNo), [this] { closeIfTop(); },
          [](const std::string& text) { Gtk::Clipboard::get()->set_text(text); }, browser),
      _bar("", [this] { closeIfTop(); }),
      _errorBox("order", _translate, [this] { _model.open(); }),
      _list(_translate, [this] { return _model.load(); }) {
  own(_model.scope());
  own(_list.model().scope());
  // A local static is initialised once per process, so later pages skip the registration.
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("order-detail-page", detailStyle);
    return true;
  }();
  (void)registered;
  registerOrderToneStyles();
  ListPageBody::registerStyles();
  followLocale(_bar.titleLabel(), _translate, "orders.order_detail");
  _root.set_name("order-detail-page");
  _root.get_style_context()->add_class("app-page");
  _spinner.set_name("order-loading");
  _spinner.get_style_context()->add_class("list-page-spinner");
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  // Keeps the show_all() on the root below from revealing the spinner. The empty text and the list
  // are marked the same way, which leaves their visibility to render().
  _spinner.set_no_show_all(true);
  _errorBox.set_valign(Gtk::ALIGN_CENTER);
  _empty.set_name("order-empty");
  _empty.get_style_context()->add_class("list-page-message");
  followLocale(_empty, _translate, "orders.no_orders");
  _empty.set_valign(Gtk::ALIGN_CENTER);
  _empty.set_no_show_all(true);
  _list.set_name("order-list");
  _list.set_no_show_all(true);
  _content.set_name("order-content");
  _content.get_style_context()->add_class("order-content");
  _list.content().pack_start(_content, Gtk::PACK_SHRINK);
  _root.pack_start(_bar, Gtk::PACK_SHRINK);
  _root.pack_start(_spinner, Gtk::PACK_EXPAND_WIDGET);
  _root.pack_start(_errorBox, Gtk::PACK_EXPAND_WIDGET);
  _root.pack_start(_empty, Gtk::PACK_EXPAND_WIDGET);
  _root.pack_start(_list, Gtk::PACK_EXPAND_WIDGET);
  _root.show_all();
  // Set before open() is called, so that a change reported during opening already reaches the
  // page.
  _model.setOnChanged([this] { scheduleRender(); });
  // The order's rows, status and buttons are texts of the language.
  _localeChanged = l10n::onLocaleChanged([this] { render(); });
  // Draws the model's initial state first, so the page has a defined look before loading begins.
  render();
  _model.open();
}

// Merges redraws: three model changes before the loop next goes idle find the first connection
// still pending and lead to one render().
void OrderDetailPage::scheduleRender() {
  if (_idle.connected()) return;
  _idle = Glib::signal_idle().connect([this] {
    render();
    // Returning false removes the idle source, so it runs once per request.
    return false;
  });
}

// The tone class on the box colours the icon and the label too, through the descendant rules in
// order_tone.cc. Those must be registered, which the constructor does.
Gtk::Widget& OrderDetailPage::buildBanner() {
  const OrderStatusLook look = _model.look();
  auto* banner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  banner->set_name("order-banner");
  banner->get_style_context()->add_class("order-banner");
  banner->get_style_context()->add_class(orderToneClass(look.tone));
  auto* icon = Gtk::make_managed<ScaledIcon>(orderStatusIcon(look.icon), 24);
  icon->set_name("order-banner-icon");
  auto& label = textLabel(_translate(std::string(look.labelKey)), "order-banner-label");
  label.set_name("order-status");
  banner->pack_start(*icon, Gtk::PACK_SHRINK);
  banner->pack_start(label, Gtk::PACK_EXPAND_WIDGET);
  return *banner;
}

// Makes one card with a translated title and a line per row, label at the left and value at the
// right. The row labels are translation keys, whereas the values are shown as the model gives
// them. With no rows the card has just its title.
Gtk::Widget& OrderDetailPage::buildSection(const std::string& titleKey, const std::vector<OrderRow>& rows,
                                           const char* name) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->pack_start(textLabel(_translate(titleKey), "order-section-title"), Gtk::PACK_SHRINK);
  for (const auto& r : rows) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    line->get_style_context()->add_class("order-row");
    line->pack_start(textLabel(_translate(r.labelKey), "order-row-label"), Gtk::PACK_SHRINK);
    auto* end = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    auto& value = textLabel(r.value, "order-row-value", 1);
    // An ellipsized label can shrink below its text width, so a long value is cut at its end and
    // does not widen the page.
    value.set_ellipsize(Pango::ELLIPSIZE_END);
    // Built from the key and not from the translated label, so the widget name is the same in
    // every language.
    value.set_name("order-value-" + r.labelKey);
    end->pack_start(value, Gtk::PACK_EXPAND_WIDGET);
    if (r.copiable) {
      end->pack_start(*Gtk::make_managed<ScaledIcon>("edit-copy-symbolic", 14), Gtk::PACK_SHRINK);
      // The icon was packed last, so it is the last child here. Packing anything after it would
      // give the class to the wrong widget.
      end->get_children().back()->get_style_context()->add_class("order-copy");
      // The value and the icon together form the tap target. The tap does not use r.value: every
      // copiable row calls copyTradeNo(), so the flag fits the trade number's row alone.
      auto* tap = Gtk::make_managed<Pressable>([this] { _model.copyTradeNo(); });
      tap->set_name("order-copy-trade-no");
      tap->add(*end);
      line->pack_start(*tap, Gtk::PACK_EXPAND_WIDGET);
    } else {
      line->pack_start(*end, Gtk::PACK_EXPAND_WIDGET);
    }
    column->pack_start(*line, Gtk::PACK_SHRINK);
  }
  auto* card = Gtk::make_managed<AppCard>(16);
  card->set_name(name);
  card->get_style_context()->add_class("order-section");
  card->setChild(*column);
  return *card;
}

// The method list depends on showsMethods(), but the total and the two buttons are always built.
// render() calls this for pending orders only.
Gtk::Widget& OrderDetailPage::buildPayment() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->set_name("order-payment");
  if (_model.showsMethods()) {
    column->pack_start(textLabel(_translate("purchase.payment_method"), "order-section-title"), Gtk::PACK_SHRINK);
    for (const auto& m : _model.paymentMethods) {
      const bool selected = _model.selectedMethodId == m.id;
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
      row->get_style_context()->add_class("order-method");
      if (selected) row->get_style_context()->add_class("order-method-selected");
      auto* radio = Gtk::make_managed<ScaledIcon>(selected ? "radio-checked-symbolic" : "radio-symbolic", 18);
      radio->get_style_context()->add_class("order-method-radio");
      row->pack_start(*radio, Gtk::PACK_SHRINK);
      auto& name = textLabel(m.name, "order-method-name");
      wrapText(name);
      row->pack_start(name, Gtk::PACK_EXPAND_WIDGET);
      // The tap comes long after this loop, when the model may have replaced its method list. The
      // handler therefore keeps a copy of the id and no reference to m.
      const int64_t id = m.id;
      auto* tap = Gtk::make_managed<Pressable>([this, id] { _model.select(id); });
      tap->set_name("order-method-" + std::to_string(id));
      tap->add(*row);
      column->pack_start(*tap, Gtk::PACK_SHRINK);
    }
  }
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  box->get_style_context()->add_class("order-paybox");
  // U+FF1A is the full-width colon. It follows the translated word in every language.
  auto& total = textLabel(_translate("purchase.total") + "\uFF1A" + formatYuan(_model.payTotal()),
                          "order-paybox-total");
  total.set_name("order-pay-total");
  box->pack_start(total, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  buttons->set_spacing(12);
  // Gives both buttons equal width, so the row does not shift when one label turns into a spinner.
  buttons->set_homogeneous(true);
  auto* cancel = Gtk::make_managed<Gtk::Button>();
  cancel->set_name("order-cancel");
  cancel->get_style_context()->add_class("outlined");
  busyButton(*cancel, _translate("orders.cancel_order"), _model.cancelling);
  // Either request disables both buttons. With paying true and cancelling false, the pay button
  // shows a spinner, the cancel button keeps its label, and neither can be clicked.
  cancel->set_sensitive(!_model.cancelling && !_model.paying);
  cancel->signal_clicked().connect([this] { _model.cancelOrder(); });
  auto* pay = Gtk::make_managed<Gtk::Button>();
  pay->set_name("order-pay");
  pay->get_style_context()->add_class("filled");
  busyButton(*pay, _translate("orders.pay_order"), _model.paying);
  pay->set_sensitive(!_model.paying && !_model.cancelling);
  pay->signal_clicked().connect([this] { _model.checkout(); });
  buttons->pack_start(*cancel, Gtk::PACK_EXPAND_WIDGET);
  buttons->pack_start(*pay, Gtk::PACK_EXPAND_WIDGET);
  box->pack_start(*buttons, Gtk::PACK_SHRINK);
  column->pack_start(*box, Gtk::PACK_SHRINK);
  return *column;
}

void OrderDetailPage::render() {
  // This draw covers a redraw that is still waiting, so that one is dropped. It also leaves
  // connected() false, which lets the next change schedule a new one.
  _idle.disconnect();
  const bool loading = _model.loading;
  // The four flags exclude each other, with loading before error and error before a missing order.
  // If an order is still held while loading is true, the spinner alone shows; if loading has ended
  // with an error, the error hides that order.
  const bool failed = !loading && _model.error.has_value();
  const bool none = !loading && !failed && !_model.order;
  const bool shows = !loading && !failed && !none;
  _spinner.set_visible(loading);
  if (loading) _spinner.start();
  else _spinner.stop();
  _errorBox.set_visible(failed);
  if (failed) _errorBox.setText(_model.error->text());
  _empty.set_visible(none);
  _list.set_visible(shows);
  // get_children() returns a separate vector, so deleting while looping is fine, and deleting a
  // child also takes it out of the box. This comes before the early return so that no old rows
  // stay behind a spinner or an error.
  for (auto* child : _content.get_children()) delete child;
  if (!shows) return;
  _content.pack_start(buildBanner(), Gtk::PACK_SHRINK);
  _content.pack_start(buildSection("purchase.plan_info", _model.planRows(), "order-plan-section"), Gtk::PACK_SHRINK);
  _content.pack_start(buildSection("purchase.order_info", _model.orderRows(), "order-info-section"), Gtk::PACK_SHRINK);
  if (_model.isPending()) _content.pack_start(buildPayment(), Gtk::PACK_SHRINK);
  // New GTK 3 widgets start hidden, so the rebuilt tree has to be shown after each redraw.
  _content.show_all();
}

}  // namespace client
