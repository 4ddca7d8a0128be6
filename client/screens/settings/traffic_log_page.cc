#include "client/screens/settings/traffic_log_page.h"

#include "client/components/app_card.h"
#include "client/models/format_traffic.h"
#include "platform/ui/navigator.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string trafficStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".traffic-cards { padding: " + s.px(12) + " " + s.px(16) + " " + s.px(24) + " " + s.px(16) + "; }\n";
  css += ".traffic-card { margin-bottom: " + s.px(10) + "; }\n";
  css += ".traffic-date { font-size: " + s.px(14) + "; font-weight: 600; color: " + c.onSurface.css() + "; }\n";
  css += ".traffic-rate { font-size: " + s.px(12) + "; font-weight: 600; color: " + c.primary.css() +
         "; background-color: " + c.primary.withAlpha(0.1).css() + "; border-radius: " + s.px(10) + "; padding: " +
         s.px(2) + " " + s.px(8) + "; }\n";
  css += ".traffic-divider { min-height: " + s.px(0.5) + "; background-color: " + c.outlineVariant.withAlpha(0.5).css() +
         "; margin: " + s.px(10) + " 0; }\n";
  css += ".traffic-label { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() + "; }\n";
  css += ".traffic-value { font-size: " + s.px(15) + "; font-weight: 600; color: " + c.onSurface.css() +
         "; margin-top: " + s.px(2) + "; }\n";
  css += ".traffic-message { font-size: " + s.px(14) + "; color: " + c.onSurfaceVariant.css() + "; margin: " + s.px(48) +
         " " + s.px(24) + " " + s.px(8) + " " + s.px(24) + "; }\n";
  css += "button.traffic-retry { background: none; border: none; box-shadow: none; color: " + c.primary.css() + "; }\n";
  css += ".traffic-spinner { min-width: " + s.px(28) + "; min-height: " + s.px(28) + "; }\n";
  return css;
}

Gtk::Label& label(const std::string& text, const char* cssClass, double xalign) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->get_style_context()->add_class(cssClass);
  l->set_xalign(xalign);
  return *l;
}

}  // namespace

TrafficLogPage::TrafficLogPage(Translate translate)
    : ui::Page("traffic-log"),
      _translate(std::move(translate)),
      _model(_translate),
      _bar(_translate("settings.traffic_log"), [this] { closeIfTop(); }),
      _list(_translate, [this] { return _model.load(); }) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("traffic-log-page", trafficStyle);
    return true;
  }();
  (void)registered;
  _root.set_name("traffic-log-page");
  _root.get_style_context()->add_class("app-page");
  _spinner.set_name("traffic-loading");
  _spinner.get_style_context()->add_class("traffic-spinner");
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _spinner.set_no_show_all(true);
  _list.set_name("traffic-list");
  _list.set_no_show_all(true);
  _cards.set_name("traffic-cards");
  _cards.get_style_context()->add_class("traffic-cards");
  _error.set_name("traffic-error");
  _error.get_style_context()->add_class("traffic-message");
  _error.set_line_wrap(true);
  _error.set_justify(Gtk::JUSTIFY_CENTER);
  _retry.set_name("traffic-retry");
  _retry.get_style_context()->add_class("traffic-retry");
  _retry.set_label(_translate("common.retry"));
  _retry.set_halign(Gtk::ALIGN_CENTER);
  _retry.signal_clicked().connect([this] { _model.open(); });
  _errorBox.pack_start(_error, Gtk::PACK_SHRINK);
  _errorBox.pack_start(_retry, Gtk::PACK_SHRINK);
  _errorBox.set_no_show_all(true);
  _error.show();
  _retry.show();
  _empty.set_name("traffic-empty");
  _empty.get_style_context()->add_class("traffic-message");
  _empty.set_text(_translate("traffic.no_records"));
  _empty.set_no_show_all(true);
  _list.content().pack_start(_errorBox, Gtk::PACK_SHRINK);
  _list.content().pack_start(_empty, Gtk::PACK_SHRINK);
  _list.content().pack_start(_cards, Gtk::PACK_SHRINK);
  _root.pack_start(_bar, Gtk::PACK_SHRINK);
  _root.pack_start(_spinner, Gtk::PACK_EXPAND_WIDGET);
  _root.pack_start(_list, Gtk::PACK_EXPAND_WIDGET);
  _root.show_all();
  _model.setOnChanged([this] { render(); });
  render();
  _model.open();
}

Gtk::Widget& TrafficLogPage::buildLogCard(const TrafficRecord& r) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto& date = label(TrafficLogModel::formatDate(r.recordAt), "traffic-date", 0);
  date.set_name("traffic-date");
  auto& rate = label(r.rate + "x", "traffic-rate", 0.5);
  rate.set_name("traffic-rate");
  rate.set_valign(Gtk::ALIGN_CENTER);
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

void TrafficLogPage::render() {
  const bool loading = _model.loading;
  _spinner.set_visible(loading);
  if (loading) _spinner.start();
  else _spinner.stop();
  _list.set_visible(!loading);
  for (auto* child : _cards.get_children()) delete child;
  const bool failed = _model.error.has_value();
  _errorBox.set_visible(!loading && failed);
  if (failed) _error.set_text(*_model.error);
  const bool empty = !failed && _model.records.empty();
  _empty.set_visible(!loading && empty);
  if (!loading && !failed) {
    for (const auto& r : _model.records) _cards.pack_start(buildLogCard(r), Gtk::PACK_SHRINK);
    _cards.show_all();
  }
  _list.model().noMore.set(!loading && !failed && !empty);
}

}  // namespace client
