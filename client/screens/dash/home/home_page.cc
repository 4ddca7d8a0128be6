/*
 * Builds the home page's widgets once, then moves, shows and refills them. Changes from the
 * controller, the locale, the theme and the page's size all end in render(), which first lets
 * arrange() repack the parts if the layout differs and then writes the controller's state into
 * them. Taps go the other way, into the controller. Sheets are awaited by tasks in the
 * controller's scope, and an open node selector is also tracked by a raw pointer that has to be
 * dropped when the sheet closes or dies.
 */
#include "client/screens/dash/home/home_page.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "client/app_context.h"
#include "client/components/line_height.h"
#include "client/components/app_bottom_sheet.h"
#include "client/components/line_icon.h"
#include "client/components/locale_texts.h"
#include "client/components/text_wrap.h"
#include "client/screens/dash/home/home_card_parts.h"
#include "client/screens/dash/home/node_selector_sheet.h"
#include "client/screens/dash/home/notice_carousel.h"
#include "client/services/app_logger.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/painter.h"
#include "platform/ui/theme.h"

namespace client {

namespace {

// The sheet's content; true from its reconnect button. `cachedAt` is when the shown data was saved.
std::function<void(AppSheet<bool>&)> offlineSheet(Translate translate, std::string cachedAt) {
  // Captured by value, since the builder runs after this function has returned.
  return [translate, cachedAt](AppSheet<bool>& sheet) {
    LocaleTexts& texts = LocaleTexts::heldBy(sheet.wrapper(), translate);
    const ui::ColorScheme& scheme = ui::Theme::instance().scheme();
    // Managed widgets belong to the container they are added to, so nothing here deletes them.
    auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, home_card::px(10));
    auto* icon = Gtk::make_managed<LineIcon>(IconShape::cloudOff, 22);
    icon->set(IconShape::cloudOff, ui::Color::fromArgb(0xFFFF9500));
    icon->set_valign(Gtk::ALIGN_CENTER);
    auto* title = &texts.label(*Gtk::make_managed<Gtk::Label>(), "offline.banner_title");
    title->set_name("home-offline-sheet-title");
    title->set_halign(Gtk::ALIGN_START);
    title->set_ellipsize(Pango::ELLIPSIZE_END);
    home_card::styleText(*title, 17, Pango::WEIGHT_BOLD, scheme.onSurface);
    head->pack_start(*icon, Gtk::PACK_SHRINK);
    head->pack_start(*title, Gtk::PACK_EXPAND_WIDGET);
    auto* body = Gtk::make_managed<Gtk::Label>();
    body->set_name("home-offline-sheet-body");
    wrapText(*body);
    body->set_xalign(0);
    // The callback receives the raw translation and fills in the time itself, so it needs its own
    // copy of the string, which has to outlast this builder.
    texts.add("offline.sheet_body", [body, cachedAt](const std::string& text) { body->set_text(l10n::fill(text, {cachedAt})); });
    // A wrapped label asks for its height at its natural width; keep that near the sheet's.
    body->set_max_width_chars(36);
    home_card::styleText(*body, 14, Pango::WEIGHT_NORMAL, home_card::secondaryText(scheme));
    // Set after styleText, which replaces the label's whole attribute list.
    setLineHeight(*body, 1.5);
    body->set_margin_top(home_card::px(10));
    auto* reconnect = Gtk::make_managed<Gtk::Button>();
    texts.add("offline.reconnect", [reconnect](const std::string& text) { reconnect->set_label(text); });
    reconnect->set_name("home-offline-sheet-reconnect");
    reconnect->get_style_context()->add_class("filled");
    // The button sits inside the sheet, so the captured reference is good whenever it can be
    // clicked. The value passed here is what reconnectWhenAsked gets.
    reconnect->signal_clicked().connect([&sheet] { sheet.close(true); });
    reconnect->set_margin_top(home_card::px(20));
    auto* close = Gtk::make_managed<Gtk::Button>();
    texts.add("common.close", [close](const std::string& text) { close->set_label(text); });
    close->set_name("home-offline-sheet-close");
    close->get_style_context()->add_class("outlined");
    close->signal_clicked().connect([&sheet] { sheet.close(false); });
    close->set_margin_top(home_card::px(10));
    // The sheet's own padding is the only inset, as in every other sheet.
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{head, body, reconnect, close}) sheet.wrapper().append(*w);
  };
}

// An empty answer, from a sheet that ended without a choice, is treated like false. The sheet's
// task is taken by value so that it lives in the coroutine's frame during the wait.
async::Task<void> reconnectWhenAsked(async::Task<std::optional<bool>> sheet, HomeController* controller) {
  std::optional<bool> answer = co_await std::move(sheet);
  if (answer && *answer) controller->recovery().tapReconnect();
}

}  // namespace

// An empty pick is passed on too, because the page has to drop its pointer to the sheet however
// the sheet ended.
async::Task<void> selectNodeWhenPicked(async::Task<std::optional<std::string>> sheet, HomePage* page) {
  std::optional<std::string> picked = co_await std::move(sheet);
  page->nodeSelectorClosed(std::move(picked));
}

// Returns where the upper fade ends and where the lower one begins. A height of 480 gives 80 and
// 80 + 400 / 4 = 180; a height of 60 gives 60 for both, which leaves the lower band empty.
HomePage::GradientBands HomePage::gradientBands(double height) {
  const double top = std::min(80.0, height);
  // The lower fade's weight 3 against the free gap's 1.
  return {top, top + (height - top) / 4};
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
    // Chosen at each paint, so a theme change only has to queue a redraw.
    const bool dark = ui::Theme::instance().dark();
    const ui::Color bg = ui::Color::fromArgb(dark ? 0xFF0F0F0F : 0xFFF2F2F7);
    const auto [top, from] = gradientBands(h);
    auto upper = Cairo::LinearGradient::create(0, 0, 0, top);
    // Both stops carry the page colour and differ in alpha alone; fading to transparent black
    // would darken the middle of the band.
    upper->add_color_stop_rgba(0, bg.r, bg.g, bg.b, 1);
    upper->add_color_stop_rgba(1, bg.r, bg.g, bg.b, 0);
    cr->set_source(upper);
    cr->rectangle(0, 0, w, top);
    cr->fill();
    const double lowerHeight = h - from;
    auto lower = Cairo::LinearGradient::create(0, from, 0, h);
    lower->add_color_stop_rgba(0, bg.r, bg.g, bg.b, 0);
    // Covers the map sooner than an even fade would: at height 480 the band runs from 180 to 480,
    // and at 330 it is already 70 percent opaque instead of 50.
    lower->add_color_stop_rgba(0.5, bg.r, bg.g, bg.b, 0.7);
    lower->add_color_stop_rgba(1, bg.r, bg.g, bg.b, 1);
    cr->set_source(lower);
    cr->rectangle(0, from, w, lowerHeight);
    cr->fill();
  }
};

// The landscape map is a card: its corners are painted over in the page colour, since GTK
// does not clip a child to rounded corners.
class HomePage::MapCorners : public ui::Painter {
 public:
  MapCorners() : ui::Painter(1, 1) { set_can_focus(false); }

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) override {
    const ui::Color bg = ui::Theme::instance().scheme().background;
    // Under the even-odd rule the rounded rectangle cancels the full one where they overlap, so
    // the fill reaches just the four corners and leaves the map visible.
    cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
    cr->rectangle(0, 0, w, h);
    ui::roundedRectPath(cr, 0, 0, w, h, std::min(16.0, std::min(w, h) / 2));
    cr->set_source_rgba(bg.r, bg.g, bg.b, 1);
    cr->fill();
  }
};

// The tap callbacks are made before the controller exists, which works because they look up
// _controller only when called. The controller is given _home, the engine and the panel by
// reference, so those members must be declared before it: members are initialised in declaration
// order.
HomePage::HomePage(Translate translate, Toasts toasts, std::function<void()> onGoPurchase,
                   std::unique_ptr<HomeEngine> engine, std::unique_ptr<HomePanel> panel, prefs::Store& prefs,
                   InputLimits limits)
    : _translate(std::move(translate)),
      _onGoPurchase(std::move(onGoPurchase)),
      _engine(std::move(engine)),
      _panel(std::move(panel)),
      _mask(std::make_unique<GradientMask>()),
      _mapCorners(std::make_unique<MapCorners>()),
      _offline([this] { _controller->recovery().tapReconnect(); }),
      _subscribe({[this] { _controller->subscription().tapRetry(); }, [this] { if (_onGoPurchase) _onGoPurchase(); },
                  [this] { _controller->subscription().tapAlreadyPurchased(); }, [this] { resetTraffic(); }, [this] { renew(); }}),
      _tablet({[this] { _controller->subscription().tapRetry(); }, [this] { if (_onGoPurchase) _onGoPurchase(); },
               [this] { _controller->subscription().tapAlreadyPurchased(); }, {}, {}}),
      _home(toasts, limits),
      _controller(std::make_unique<HomeController>(_home, *_engine, *_panel, prefs)) {
  _root.set_name("home-page");
  _worldMap.set_name("home-world-map-slot");
  _notices.set_name("home-notices-slot");
  _nodeCard.set_name("home-node-card-slot");
  _subscribeCard.set_name("home-subscribe-card-slot");
  _connect.set_name("home-connect-card");
  _column.set_name("home-cards");
  _phoneRow.set_name("home-landscape-phone");
  _tabletColumn.set_name("home-landscape-tablet");

  // mapInputs() reads the controller's state, so the map can only be made once the controller
  // exists.
  _map = std::make_unique<world_map::WorldMapCard>(mapInputs());
  _worldMap.pack_start(*_map, Gtk::PACK_EXPAND_WIDGET);
  // Overlay children stack in the order they are added: the base at the bottom, the mask over it,
  // the portrait cards on top.
  _root.add(_base);
  _root.add_overlay(*_mask);
  _root.set_overlay_pass_through(*_mask, false);
  _root.add_overlay(_column);
  _mapFrame.add_overlay(*_mapCorners);
  // Lets pointer input through to the map below the painted corners.
  _mapFrame.set_overlay_pass_through(*_mapCorners, true);

  _connect.set_homogeneous(true);
  _connect.pack_start(_proxyTile, Gtk::PACK_EXPAND_WIDGET);
  _connect.pack_start(_tunTile, Gtk::PACK_EXPAND_WIDGET);
  // A tap on the banner opens the sheet, while the callback given to _offline at construction
  // reconnects directly.
  _offlineTap.setOnTap([this] { openOfflineSheet(); });
  _offlineTap.set_name("home-offline-banner-tap");
  _offlineTap.add(_offline);
  _nodeCard.pack_start(_node, Gtk::PACK_SHRINK);
  _subscribeCard.pack_start(_subscribe, Gtk::PACK_EXPAND_WIDGET);

  _phoneRow.set_homogeneous(true);
  _phoneRow.pack_start(_phoneLeft, Gtk::PACK_EXPAND_WIDGET);
  _phoneRow.pack_start(_phoneRight, Gtk::PACK_EXPAND_WIDGET);
  // Five equal columns, three for the map side and two for the subscription: the 3 : 2 split.
  _tabletRow.set_column_homogeneous(true);
  _tabletRow.attach(_tabletLeft, 0, 0, 3, 1);
  _tabletRow.attach(_tablet, 3, 0, 2, 1);
  _tabletLeft.set_hexpand(true);
  _tabletLeft.set_vexpand(true);
  _tablet.set_hexpand(true);
  _tablet.set_vexpand(true);
  _carousel = std::make_unique<NoticeCarousel>(*_controller);
  _notices.pack_start(*_carousel, Gtk::PACK_SHRINK);
  // This does not reach parts that have no parent yet; arrange() shows those once it has packed
  // them.
  _root.show_all();
  arrange();

  _controller->setOnChanged([this] { render(); });
  _localeChanged = l10n::onLocaleChanged([this] { render(); });
  // The two painters read their colours while painting, so a redraw is enough for them; render()
  // applies the new scale to the rest.
  _themeChanged = ui::Theme::instance().signalChanged().connect([this] {
    _mask->queue_draw();
    _mapCorners->queue_draw();
    render();
  });
  _resized = _root.signal_size_allocate().connect([this](Gtk::Allocation& a) {
    const double ui = ui::Theme::instance().scale();
    // Layout is chosen in logical units: 1600 device pixels at interface scale 2 count as 800.
    const double width = a.get_width() / ui, height = a.get_height() / ui;
    // The shorter side decides, so 800 by 400 and 400 by 800 get the same scale.
    const double scale = HomeController::layoutScale(std::min(width, height));
    const HomeLayout layout = chooseHomeLayout(width, height);
    // True for a narrower page as well. Only the tablet layout uses the page width in render(), to
    // centre its column, so elsewhere a change of width alone needs no new render.
    const bool wider = layout == HomeLayout::landscapeTablet && std::abs(width - _pageWidth) > 0.5;
    _pageWidth = width;
    if (std::abs(scale - _scale) > 1e-6 || layout != _layout || wider) {
      _scale = scale;
      _layout = layout;
      // Not inside the allocation itself; the connection goes with the page.
      _relayout = Glib::signal_idle().connect([this] {
        render();
        return false;
      });
    }
  });
  _visibility = std::make_unique<WindowVisibilityWatch>(_root, [this](bool hidden) {
    if (hidden) {
      _controller->notices().windowHidden();
    } else {
      _controller->notices().windowShown();
    }
  });
  render();
  // Comes last, so that a change reported straight away finds the callback set and the widgets
  // built.
  _controller->start();
}

HomePage::~HomePage() {
  // Goes first, so that no visibility event reaches the controller while the page is being taken
  // down.
  _visibility.reset();
  // A selector still open goes with the page: its tests stop before the engine does.
  if (auto* selector = releaseSelector()) selector->dismiss();
  // Cleared before close(), so that a change made while closing cannot render a page that is going
  // away.
  _controller->setOnChanged(nullptr);
  _controller->close();
  // The carousel was given a reference to the controller, so it is destroyed while the controller
  // still exists.
  _carousel.reset();
}

namespace {

// The parts are members of the page, so they survive being without a parent; one that has none is
// left as it is.
void detachHomePart(Gtk::Widget& w) {
  if (auto* parent = w.get_parent()) parent->remove(w);
}

// Packs in the order given, where true lets the child take spare room. Each child is detached
// first because GTK does not accept a widget that already has a parent.
void packHomeParts(Gtk::Box& box, std::initializer_list<std::pair<Gtk::Widget*, bool>> children) {
  for (auto [child, expand] : children) {
    detachHomePart(*child);
    box.pack_start(*child, expand ? Gtk::PACK_EXPAND_WIDGET : Gtk::PACK_SHRINK);
  }
}

}  // namespace

void HomePage::arrange() {
  // render() calls this on each change; without the early return every update would take the page
  // apart and repack it.
  if (_arranged == _layout) return;
  _arranged = _layout;
  // The inner containers are taken out along with the parts, so that a row of the previous layout
  // does not stay in _base beside the new one.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&_offlineTap, &_notices, &_spacer, &_connect, &_nodeCard,
                                                            &_subscribeCard, &_bottomGap, &_worldMap, &_phoneRow,
                                                            &_tabletColumn, &_tabletRow}) {
    detachHomePart(*w);
  }
  switch (_layout) {
    case HomeLayout::portrait:
      packHomeParts(_base, {{&_worldMap, true}});
      // The expanding spacer keeps the banner and notices at the top and pushes the tiles and
      // cards to the bottom.
      packHomeParts(_column, {{&_offlineTap, false},
                         {&_notices, false},
                         {&_spacer, true},
                         {&_connect, false},
                         {&_nodeCard, false},
                         {&_subscribeCard, false},
                         {&_bottomGap, false}});
      break;
    case HomeLayout::landscapePhone:
      _mapFrame.add(_worldMap);
      packHomeParts(_phoneLeft, {{&_offlineTap, false}, {&_notices, false}});
      // The frame is not in the list above and may still sit in the other landscape layout's
      // column.
      detachHomePart(_mapFrame);
      _phoneLeft.pack_start(_mapFrame, Gtk::PACK_EXPAND_WIDGET);
      packHomeParts(_phoneRight, {{&_connect, false}, {&_nodeCard, false}, {&_subscribeCard, true}});
      packHomeParts(_base, {{&_phoneRow, true}});
      break;
    case HomeLayout::landscapeTablet:
      _mapFrame.add(_worldMap);
      detachHomePart(_mapFrame);
      // Packed before the tiles and the node card, because packing order is top to bottom and the
      // map belongs above them.
      _tabletLeft.pack_start(_mapFrame, Gtk::PACK_EXPAND_WIDGET);
      packHomeParts(_tabletLeft, {{&_connect, false}, {&_nodeCard, false}});
      packHomeParts(_tabletColumn, {{&_offlineTap, false}, {&_notices, false}, {&_tabletRow, true}});
      packHomeParts(_base, {{&_tabletColumn, true}});
      break;
  }
  // This also shows parts that should be hidden, such as the offline banner; render() sets their
  // visibility again afterwards.
  _base.show_all();
  _column.show_all();
  // Has to follow show_all, which would make a hidden column visible again.
  const bool portrait = _layout == HomeLayout::portrait;
  _mask->set_visible(portrait);
  _column.set_visible(portrait);
}

void HomePage::render() {
  // Must come first: the visibility set below would be undone by the show_all in arrange().
  arrange();
  const HomePageState& s = _controller->state();
  const double ui = ui::Theme::instance().scale();
  auto px = [ui](double logical) { return int(std::lround(logical * ui)); };
  // Two scales multiply here: _scale comes from the page's size, ui from the theme. With 0.9 and
  // 1.5 the margin is 20 * 0.9 * 1.5 = 27 pixels.
  const int side = px(20 * _scale);
  _column.set_margin_start(side);
  _column.set_margin_end(side);
  _column.set_margin_top(px(10));
  for (Gtk::Widget* landscape : std::initializer_list<Gtk::Widget*>{&_phoneRow, &_tabletColumn}) {
    landscape->set_margin_start(side);
    landscape->set_margin_end(side);
    landscape->set_margin_top(px(10));
    // Room for the dashboard's floating tab bar.
    landscape->set_margin_bottom(px(84));
  }
  if (_layout == HomeLayout::landscapeTablet) {
    // At most 900 wide, centred.
    const double room = _pageWidth - 2 * 20 * _scale;
    const int extra = room > 900 ? px((room - 900) / 2) : 0;
    _tabletColumn.set_margin_start(side + extra);
    _tabletColumn.set_margin_end(side + extra);
  }
  _phoneRow.set_spacing(px(12));
  _tabletRow.set_column_spacing(px(16));
  _tabletLeft.set_spacing(px(10));
  _connect.set_spacing(px(8 * _scale));

  const bool offline = _controller->offlineMode();
  _offlineTap.set_visible(offline);
  _offlineTap.set_margin_bottom(px(10));
  if (offline) {
    // Without a saved time a dash stands in its place. While reconnecting, the banner shows the
    // progress text and the time is not used.
    const std::string cachedAt = s.offlineCachedAt ? _controller->formatSavedTime(*s.offlineCachedAt) : "—";
    _offline.show(_translate("offline.banner_title"),
                  s.reconnecting ? _translate("offline.reconnecting") : l10n::tr("offline.cached_at", {cachedAt}),
                  _translate("offline.reconnect_short"), s.reconnecting, _scale);
  }
  _notices.set_visible(!s.notices.empty());
  _notices.set_margin_bottom(s.notices.empty() ? 0 : px(10));
  _carousel->refresh(_scale);

  const bool tun = _controller->tunEnabled();
  const std::string on = _translate("common.enabled"), off = _translate("common.disabled");
  // Both tiles show their state always, and take taps only while the core runs.
  std::function<void()> proxyTap, tunTap;
  if (s.coreRunning) {
    proxyTap = [this] { _controller->modes().tapSystemProxy(); };
    tunTap = [this] { _controller->modes().tapEnhancedMode(); };
  }
  _proxyTile.show(s.systemProxyOn, _translate("home.system_proxy"), s.systemProxyOn ? on : off, proxyTap, _scale);
  _tunTile.show(tun, _translate("home.enhanced_mode"), tun ? on : off, tunTap, _scale);
  const bool tablet = _layout == HomeLayout::landscapeTablet;
  // In the tablet layout the spacing of _tabletLeft already separates these parts, and a margin
  // would add to it.
  _connect.set_margin_bottom(tablet ? 0 : px(10));
  const NodeCardModel node = NodeCardModel::from(s, _translate);
  _node.show(node, [this] { openNodeSelector(); }, _scale);
  // The flag is set by the first render that shows a node, so the line is logged once per page;
  // renders without a node leave the flag alone.
  if (node.showsNode && !std::exchange(_nodeShown, true)) appLogger.i("[Home] node card shows its node");
  _nodeCard.set_margin_bottom(tablet ? 0 : px(10));
  // A delay result redraws the page; the sheet has drawn that row itself.
  if (_selector) _selector->followCurrentNode();

  const SubscribeCardModel card = SubscribeCardModel::from(s, _translate, SubscribeCardModel::Clock::now());
  // Only the card of the current layout is filled. The other one may hold old data, which the
  // render after a layout change replaces.
  if (tablet) {
    _tablet.show(card, s.refreshSpinning, s.purchaseRefreshing, _translate, _scale);
  } else {
    _subscribe.show(card, s.refreshSpinning, s.purchaseRefreshing, _translate, _scale);
  }
  _map->setInputs(mapInputs());
  // Keeps the portrait cards clear of the floating tab bar, as the bottom margin of 84 does in
  // landscape; -1 leaves the width unset.
  _bottomGap.set_size_request(-1, px(84));
}

// The exit location only while traffic goes through the core.
world_map::MapInputs HomePage::mapInputs() const {
  const HomePageState& s = _controller->state();
  world_map::MapInputs in;
  // When either condition fails, the location fields keep the defaults of MapInputs.
  if (s.ipLocation && _controller->subscription().routedViaProxy()) {
    in.latitude = s.ipLocation->latitude;
    in.longitude = s.ipLocation->longitude;
    in.city = s.ipLocation->city;
    in.country = s.ipLocation->country;
  }
  // Does not depend on the location, so the map can be active before any location is known.
  in.active = s.systemProxyOn || _controller->tunEnabled();
  // Behind the cards in portrait; in the landscape layouts the map is a card of its own.
  in.verticalOffset = _layout == HomeLayout::portrait ? 0.5 : 0.1;
  return in;
}

// Does nothing without a subscription, a plan or a renewal period. With no buy sheet set, the tap
// leads to the plans tab instead.
void HomePage::renew() {
  const HomePageState& s = _controller->state();
  if (!s.subscribeData || !s.subscribeData->plan) return;
  auto period = SubscribeCardModel::renewal(*s.subscribeData);
  if (!period) return;
  if (!_buySheet) {
    if (_onGoPurchase) _onGoPurchase();
    return;
  }
  _buySheet->showBuySheet(_root, *s.subscribeData->plan, period->price, period->key, false);
}

void HomePage::resetTraffic() {
  const HomePageState& s = _controller->state();
  if (!s.subscribeData || !s.subscribeData->plan) return;
  // A missing reset price counts as 0, and a price of 0 or less ends the tap here, before the
  // fallback to the plans tab.
  const std::int64_t price = s.subscribeData->plan->resetPrice.value_or(0);
  if (price <= 0) return;
  if (!_buySheet) {
    if (_onGoPurchase) _onGoPurchase();
    return;
  }
  _buySheet->showBuySheet(_root, *s.subscribeData->plan, price, "reset_price", true);
}

void HomePage::openOfflineSheet() {
  const HomePageState& s = _controller->state();
  // Worked out once, on opening: a sheet that is already open keeps this time even if newer data
  // is saved.
  const std::string cachedAt = s.offlineCachedAt ? _controller->formatSavedTime(*s.offlineCachedAt) : "—";
  auto build = offlineSheet(_translate, cachedAt);
  // The coroutine uses the controller after the sheet closes, so it runs in that controller's own
  // scope and not in a longer-lived one.
  _controller->scope().spawn(reconnectWhenAsked(showAppBottomSheet<bool>(_root, build, false, "offline"), _controller.get()),
                             "home offline sheet");
}

void HomePage::openNodeSelector() {
  // _selector doubles as the mark of an open sheet, so a second tap does not stack another one;
  // with no nodes there is nothing to choose from.
  if (_selector || _controller->state().selectorNodes.empty()) return;
  ui::OverlayHost* host = ui::OverlayHost::of(_root);
  if (!host) return;
  auto sheet = std::make_unique<NodeSelectorSheet>(*_controller, _translate);
  // Taken before the sheet is moved into the host, which owns it from then on; the page only
  // observes it.
  _selector = sheet.get();
  // The window's sheets can go before its pages (at the program's end the overlay goes first).
  sheet->onDestroyed([this] { _selector = nullptr; });
  _controller->scope().spawn(selectNodeWhenPicked(host->showSheet(std::move(sheet)), this), "home node selector");
}

void HomePage::nodeSelectorClosed(std::optional<std::string> picked) {
  // Released before the choice is applied: selectNode may change the state and bring on a render,
  // which would call followCurrentNode on a sheet that has closed.
  releaseSelector();
  if (picked) _controller->selector().selectNode(*picked);
}

// Empties the pointer and returns what it held, so calling it with no sheet open gives null and
// the destructor can call it in any state.
NodeSelectorSheet* HomePage::releaseSelector() {
  NodeSelectorSheet* selector = std::exchange(_selector, nullptr);
  // It may go later (once it has slid out), when the page may hold another selector opened
  // since: its end is nothing to the page any more. Its tests stopped when it closed.
  if (selector) selector->onDestroyed(nullptr);
  return selector;
}

// The carousel exists from the constructor on, so this may be called at any time after it. No
// ownership passes with the pointer.
void HomePage::setBrowser(UrlOpener* browser) { _carousel->setBrowser(browser); }

// The page owns the engine and panel adapters made here, but the preferences go in by reference
// and the browser as a raw pointer, so the context has to outlive the page.
std::unique_ptr<DashboardTab> makeHomePage(Translate translate, std::function<void()> goPurchase, AppContext& context,
                                           std::shared_ptr<BuySheetOpener> buySheet) {
  auto page = std::make_unique<HomePage>(std::move(translate), Toasts(context.toasts), std::move(goPurchase),
                                         std::make_unique<SingboxHomeEngine>(context.core),
                                         std::make_unique<PanelHomeServices>(context.panel, context.ipLocation,
                                                                             context.updates),
                                         context.prefs, context.panel.limits());
  // A null opener is accepted: renew() and resetTraffic() then go to the plans tab.
  page->setBuySheet(std::move(buySheet));
  page->setBrowser(context.desktop.browser.get());
  return page;
}

}  // namespace client
