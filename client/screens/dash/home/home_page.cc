#include "client/screens/dash/home/home_page.h"

#include <algorithm>
#include <cmath>

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "client/components/app_bottom_sheet.h"
#include "client/screens/dash/home/node_selector_sheet.h"
#include "client/screens/dash/home/notice_carousel.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/painter.h"
#include "platform/ui/theme.h"

namespace client {

namespace {

struct OfflineSheetTexts {
  std::string title, body, reconnect, close;
};

// The sheet's content; true from its reconnect button.
std::function<void(AppSheet<bool>&)> offlineSheet(OfflineSheetTexts texts) {
  return [texts](AppSheet<bool>& sheet) {
    auto* title = Gtk::make_managed<Gtk::Label>(texts.title);
    title->get_style_context()->add_class("home-offline-title");
    title->set_halign(Gtk::ALIGN_START);
    auto* body = Gtk::make_managed<Gtk::Label>(texts.body);
    body->set_name("home-offline-sheet-body");
    body->set_line_wrap(true);
    body->set_xalign(0);
    auto* reconnect = Gtk::make_managed<Gtk::Button>(texts.reconnect);
    reconnect->set_name("home-offline-sheet-reconnect");
    reconnect->get_style_context()->add_class("suggested-action");
    reconnect->signal_clicked().connect([&sheet] { sheet.close(true); });
    auto* close = Gtk::make_managed<Gtk::Button>(texts.close);
    close->set_name("home-offline-sheet-close");
    close->set_relief(Gtk::RELIEF_NONE);
    close->signal_clicked().connect([&sheet] { sheet.close(false); });
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{title, body, reconnect, close}) {
      w->set_margin_bottom(10);
      sheet.wrapper().append(*w);
    }
  };
}

async::Task<void> reconnectWhenAsked(async::Task<std::optional<bool>> sheet, HomeController* controller) {
  std::optional<bool> answer = co_await sheet;
  if (answer && *answer) controller->tapReconnect();
}

}  // namespace

async::Task<void> selectNodeWhenPicked(async::Task<std::optional<std::string>> sheet, HomePage* page) {
  std::optional<std::string> picked = co_await sheet;
  page->nodeSelectorClosed(std::move(picked));
}

// Over the world map: the page colour fading out below the top edge, and fading back in behind
// the cards at the bottom, so that the map never fights the text. It takes no taps.
class HomePage::GradientMask : public ui::Painter {
 public:
  GradientMask() : ui::Painter(1, 1) {
    set_can_focus(false);
  }

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) override {
    const bool dark = ui::Theme::instance().dark();
    const ui::Color bg = ui::Color::fromArgb(dark ? 0xFF0F0F0F : 0xFFF2F2F7);
    const double top = std::min(80.0, h);
    auto upper = Cairo::LinearGradient::create(0, 0, 0, top);
    upper->add_color_stop_rgba(0, bg.r, bg.g, bg.b, 1);
    upper->add_color_stop_rgba(1, bg.r, bg.g, bg.b, 0);
    cr->set_source(upper);
    cr->rectangle(0, 0, w, top);
    cr->fill();
    const double lowerHeight = std::min(top * 3, h - top);
    const double from = h - lowerHeight;
    auto lower = Cairo::LinearGradient::create(0, from, 0, h);
    lower->add_color_stop_rgba(0, bg.r, bg.g, bg.b, 0);
    lower->add_color_stop_rgba(0.5, bg.r, bg.g, bg.b, 0.7);
    lower->add_color_stop_rgba(1, bg.r, bg.g, bg.b, 1);
    cr->set_source(lower);
    cr->rectangle(0, from, w, lowerHeight);
    cr->fill();
  }
};

HomePage::HomePage(Translate translate, std::function<void()> onGoPurchase, std::unique_ptr<HomeEngine> engine,
                   std::unique_ptr<HomePanel> panel)
    : _translate(std::move(translate)),
      _onGoPurchase(std::move(onGoPurchase)),
      _engine(engine ? std::move(engine) : std::make_unique<SingboxHomeEngine>()),
      _panel(panel ? std::move(panel) : std::make_unique<PanelHomeServices>()),
      _mask(std::make_unique<GradientMask>()),
      _offline([this] { _controller->tapReconnect(); }),
      _controller(std::make_unique<HomeController>(*_engine, *_panel)) {
  _root.set_name("home-page");
  _worldMap.set_name("home-world-map-slot");
  _notices.set_name("home-notices-slot");
  _nodeCard.set_name("home-node-card-slot");
  _subscribeCard.set_name("home-subscribe-card-slot");
  _connect.set_name("home-connect-card");
  _column.set_name("home-cards");

  _root.add(_worldMap);
  _root.add_overlay(*_mask);
  _root.set_overlay_pass_through(*_mask, false);
  _root.add_overlay(_column);

  _connect.set_homogeneous(true);
  _connect.pack_start(_proxyTile, Gtk::PACK_EXPAND_WIDGET);
  _connect.pack_start(_tunTile, Gtk::PACK_EXPAND_WIDGET);
  _offlineTap.setOnTap([this] { openOfflineSheet(); });
  _offlineTap.set_name("home-offline-banner-tap");
  _offlineTap.add(_offline);
  _column.pack_start(_offlineTap, Gtk::PACK_SHRINK);
  _column.pack_start(_notices, Gtk::PACK_SHRINK);
  _column.pack_start(_spacer, Gtk::PACK_EXPAND_WIDGET);
  _column.pack_start(_connect, Gtk::PACK_SHRINK);
  _nodeCard.pack_start(_node, Gtk::PACK_SHRINK);
  _column.pack_start(_nodeCard, Gtk::PACK_SHRINK);
  _column.pack_start(_subscribeCard, Gtk::PACK_SHRINK);
  _column.pack_start(_bottomGap, Gtk::PACK_SHRINK);
  _carousel = std::make_unique<NoticeCarousel>(*_controller);
  _notices.pack_start(*_carousel, Gtk::PACK_SHRINK);
  _root.show_all();

  _controller->setOnChanged([this] { render(); });
  _localeChanged = l10n::onLocaleChanged([this] { render(); });
  _themeChanged = ui::Theme::instance().signalChanged().connect([this] {
    _mask->queue_draw();
    render();
  });
  _resized = _root.signal_size_allocate().connect([this](Gtk::Allocation& a) {
    const double ui = ui::Theme::instance().scale();
    const double scale = HomeController::layoutScale(std::min(a.get_width(), a.get_height()) / ui);
    if (std::abs(scale - _scale) > 1e-6) {
      _scale = scale;
      // Not inside the allocation itself; the connection goes with the page.
      _relayout = Glib::signal_idle().connect([this] {
        render();
        return false;
      });
    }
  });
  render();
  _controller->start();
}

HomePage::~HomePage() {
  // A selector still open goes with the page: its tests stop before the engine does.
  if (auto* selector = std::exchange(_selector, nullptr)) {
    selector->model().close();
    selector->dismiss();
  }
  _controller->setOnChanged(nullptr);
  _controller->close();
  _carousel.reset();
}

void HomePage::render() {
  const HomePageState& s = _controller->state();
  const double ui = ui::Theme::instance().scale();
  auto px = [ui](double logical) { return int(std::lround(logical * ui)); };
  const int side = px(20 * _scale);
  _column.set_margin_start(side);
  _column.set_margin_end(side);
  _column.set_margin_top(px(10));
  _connect.set_spacing(px(8 * _scale));

  const bool offline = _controller->offlineMode();
  _offlineTap.set_visible(offline);
  _offlineTap.set_margin_bottom(px(10));
  if (offline) {
    const std::string cachedAt = s.offlineCachedAt ? _controller->formatSavedTime(*s.offlineCachedAt) : "—";
    _offline.show(_translate("offline.banner_title"),
                  s.reconnecting ? _translate("offline.reconnecting") : l10n::tr("offline.cached_at", {cachedAt}),
                  _translate("offline.reconnect_short"), s.reconnecting);
  }
  _notices.set_visible(!s.notices.empty());
  _notices.set_margin_bottom(s.notices.empty() ? 0 : px(10));
  _carousel->refresh(_scale);

  const bool tun = _controller->tunEnabled();
  const std::string on = _translate("common.enabled"), off = _translate("common.disabled");
  // Both tiles show their state always, and take taps only while the core runs.
  std::function<void()> proxyTap, tunTap;
  if (s.coreRunning) {
    proxyTap = [this] { _controller->tapSystemProxy(); };
    tunTap = [this] { _controller->tapEnhancedMode(); };
  }
  _proxyTile.show(s.systemProxyOn, _translate("home.system_proxy"), s.systemProxyOn ? on : off, proxyTap, _scale);
  _tunTile.show(tun, _translate("home.enhanced_mode"), tun ? on : off, tunTap, _scale);
  _connect.set_margin_bottom(px(10));
  _node.show(NodeCardModel::from(s, _translate), [this] { openNodeSelector(); }, _scale);
  _nodeCard.set_margin_bottom(px(10));
  if (_selector) _selector->refresh();
  _bottomGap.set_size_request(-1, px(84));
}

void HomePage::openOfflineSheet() {
  const HomePageState& s = _controller->state();
  const std::string cachedAt = s.offlineCachedAt ? _controller->formatSavedTime(*s.offlineCachedAt) : "—";
  auto build = offlineSheet({_translate("offline.banner_title"), l10n::tr("offline.sheet_body", {cachedAt}),
                             _translate("offline.reconnect"), _translate("common.close")});
  _controller->scope().spawn(reconnectWhenAsked(showAppBottomSheet<bool>(_root, build, false, "offline"), _controller.get()),
                             "home offline sheet");
}

void HomePage::openNodeSelector() {
  if (_selector || _controller->state().selectorNodes.empty()) return;
  ui::OverlayHost* host = ui::OverlayHost::of(_root);
  if (!host) return;
  auto sheet = std::make_unique<NodeSelectorSheet>(*_controller, _translate);
  _selector = sheet.get();
  _controller->scope().spawn(selectNodeWhenPicked(host->showSheet(std::move(sheet)), this), "home node selector");
}

void HomePage::nodeSelectorClosed(std::optional<std::string> picked) {
  // The sheet is still sliding out: nothing it started may reach the page from now on.
  if (auto* selector = std::exchange(_selector, nullptr)) selector->model().close();
  if (picked) _controller->tapNode(*picked);
}

std::unique_ptr<DashboardTab> makeHomePage(Translate translate, std::function<void()> goPurchase) {
  return std::make_unique<HomePage>(std::move(translate), std::move(goPurchase));
}

}  // namespace client
