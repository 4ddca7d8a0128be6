/*
 * Shows the traffic history as a title bar above a list body with one card per record. A change in
 * the model and a change of language both lead to render(), which passes the load state to the
 * body and then builds the cards from the model's records. In the other direction, the body's
 * callbacks call load() and open() on the model. The constructor opens the model last, when the
 * widgets and the change callback are in place.
 */
#include "client/screens/settings/traffic_log_page.h"

#include "client/components/app_card.h"
#include "client/components/key_control.h"
#include "client/components/text_wrap.h"
#include "client/models/format_traffic.h"
#include "platform/ui/navigator.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string trafficStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".traffic-card { margin-bottom: " + s.px(10) + "; }\n";
  css += ".traffic-date { font-size: " + s.px(14) + "; font-weight: 600; color: " + c.onSurface.css() + "; }\n";
  css += ".traffic-rate { font-size: " + s.px(12) + "; font-weight: 600; color: " + c.primary.css() +
         "; background-color: " + c.primary.withAlpha(0.1).css() + "; border-radius: " + s.px(10) + "; padding: " +
         s.px(2) + " " + s.px(8) + "; }\n";
  // The divider is an empty box, so this minimum height is what makes its line visible; the
  // margins only add space around it.
  css += ".traffic-divider { min-height: " + s.px(0.5) + "; background-color: " + c.outlineVariant.withAlpha(0.5).css() +
         "; margin: " + s.px(10) + " 0; }\n";
  css += ".traffic-label { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() + "; }\n";
  css += ".traffic-value { font-size: " + s.px(15) + "; font-weight: 600; color: " + c.onSurface.css() +
         "; margin-top: " + s.px(2) + "; }\n";
  return css;
}

// The label is managed, so the caller has to pack it into a container, which then owns it. An
// `xalign` of 0 puts the text at the left, 0.5 in the middle and 1 at the right.
Gtk::Label& label(const std::string& text, const char* cssClass, double xalign) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->get_style_context()->add_class(cssClass);
  l->set_xalign(xalign);
  return *l;
}

}  // namespace

// _translate is declared first because the model and the body are built from it after the
// parameter has been moved away. The lambdas capture only the page, so they may name members that
// are constructed later.
TrafficLogPage::TrafficLogPage(PanelClient& panel, Translate translate)
    : ui::Page("traffic-log"),
      _translate(std::move(translate)),
      _model(panel, _translate),
      _bar("", [this] { closeIfTop(); }),
      _body("traffic", _translate, [this] { return _model.load(); }, [this] { _model.open(); }, "traffic.no_records") {
  own(_model.scope());
  own(_body.list().model().scope());
  // Runs for the first page only; later pages find the style registered.
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("traffic-log-page", trafficStyle);
    return true;
  }();
  (void)registered;
  _texts.add("settings.traffic_log", [this](const std::string& title) { _bar.setTitle(title); });
  // The list takes the focus for its scroll and refresh keys: a screen reader says the page.
  nameInLanguage(_body.list(), [this] { return _translate("settings.traffic_log"); });
  _root.set_name("traffic-log-page");
  _root.get_style_context()->add_class("app-page");
  _root.pack_start(_bar, Gtk::PACK_SHRINK);
  _root.pack_start(_body, Gtk::PACK_EXPAND_WIDGET);
  _root.show_all();
  _model.setOnChanged([this] { render(); });
  // The cards are built again in the new language.
  _texts.add([this] { render(); });
  _model.open();
}

// Stacks three rows: date and rate, the divider, then the two amounts. The widget names carry no
// index, so they repeat in every card and a name alone does not tell which record it belongs to.
Gtk::Widget& TrafficLogPage::buildLogCard(const TrafficRecord& r) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto& date = label(TrafficLogModel::formatDate(r.recordAt), "traffic-date", 0);
  date.set_name("traffic-date");
  // The suffix is joined to the text without parsing it: "1.5" shows as "1.5x".
  auto& rate = label(r.rate + "x", "traffic-rate", 0.5);
  rate.set_name("traffic-rate");
  rate.set_valign(Gtk::ALIGN_CENTER);
  // The rate is the panel's text as it stands, however long.
  wrapText(rate);
  top->pack_start(date, Gtk::PACK_EXPAND_WIDGET);
  top->pack_end(rate, Gtk::PACK_SHRINK);
  auto* line = Gtk::make_managed<Gtk::Box>();
  line->get_style_context()->add_class("traffic-divider");
  auto* amounts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto* up = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* down = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  up->pack_start(label(_translate("traffic.upload"), "traffic-label", 0), Gtk::PACK_SHRINK);
  auto& upValue = label(formatTraffic(r.u), "traffic-value", 0);
  upValue.set_name("traffic-upload");
  up->pack_start(upValue, Gtk::PACK_SHRINK);
  down->pack_start(label(_translate("traffic.download"), "traffic-label", 1), Gtk::PACK_SHRINK);
  auto& downValue = label(formatTraffic(r.d), "traffic-value", 1);
  downValue.set_name("traffic-download");
  down->pack_start(downValue, Gtk::PACK_SHRINK);
  // Both columns expand, and their labels are aligned outwards, so upload stays at the left edge
  // and download at the right.
  amounts->pack_start(*up, Gtk::PACK_EXPAND_WIDGET);
  amounts->pack_end(*down, Gtk::PACK_EXPAND_WIDGET);
  column->pack_start(*top, Gtk::PACK_SHRINK);
  column->pack_start(*line, Gtk::PACK_SHRINK);
  column->pack_start(*amounts, Gtk::PACK_SHRINK);
  auto* card = Gtk::make_managed<AppCard>(16);
  card->get_style_context()->add_class("traffic-card");
  card->setChild(*column);
  return *card;
}

// An empty history needs no early return: the body has been told, and the loop packs nothing.
// While loading or after a failure, records the model still holds get no cards.
void TrafficLogPage::render() {
  _body.show(_model.loading, _model.error, _model.records.empty());
  if (_model.loading || _model.error) return;
  for (const auto& r : _model.records) _body.cards().pack_start(buildLogCard(r), Gtk::PACK_SHRINK);
  // New GTK widgets start hidden, so the cards have to be shown after packing, on each render.
  _body.cards().show_all();
}

}  // namespace client
