#pragma once
// The home tab: the world map behind everything, a gradient over it, and the column of cards at
// the bottom of the page (connect card with the two mode tiles, node card, subscription card),
// with the offline banner and the notices above them when there are any. It renders what the
// home controller holds; taps go to the controller.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/grid.h>
#include <gtkmm/overlay.h>

#include "client/controllers/dashboard_view_model.h"
#include "client/components/pressable.h"
#include "client/components/window_visibility_watch.h"
#include "client/components/world_map/world_map_card.h"
#include "client/controllers/home/home_controller.h"
#include "client/screens/dash/dashboard_tab.h"
#include "client/screens/dash/home/mode_tile.h"
#include "client/screens/dash/home/node_card.h"
#include "client/screens/dash/home/offline_banner.h"
#include "client/screens/dash/home/subscribe_card.h"
#include "client/screens/dash/home/tablet_subscribe_cards.h"
#include "client/screens/dash/purchase/buy_sheet_opener.h"
#include "client/services/app_toast.h"
#include "client/services/input_limits.h"
#include "client/services/translate.h"
#include "client/services/url_opener.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/scoped_connection.h"

namespace client {

class AppContext;
class NodeSelectorSheet;
class NoticeCarousel;

class HomePage : public DashboardTab, public HomePageHooks {
 public:
  // `prefs` keeps what the home page remembers between starts; its toasts show on `toasts`;
  // `limits` are the bounds its parts keep to (the panel client's).
  HomePage(Translate translate, Toasts toasts, std::function<void()> onGoPurchase, std::unique_ptr<HomeEngine> engine,
           std::unique_ptr<HomePanel> panel, prefs::Store& prefs, InputLimits limits = {});
  ~HomePage() override;

  // Where the renew and reset-traffic buttons buy; without one they lead to the plans tab.
  void setBuySheet(std::shared_ptr<BuySheetOpener> buySheet) { _buySheet = std::move(buySheet); }
  // Where the notices' links open; without one they fail to open.
  void setBrowser(UrlOpener* browser);
  // The layout in use for the page's present size.
  HomeLayout layout() const { return _layout; }
  SubscribeCard& subscribeCard() { return _subscribe; }
  TabletSubscribeCards& tabletSubscribeCards() { return _tablet; }

  Gtk::Widget& widget() override { return _root; }
  // The controller's work (watchdog, polls, reconnects, delay tests) ends with the dashboard.
  void followScope(async::Scope& dashboard) override { _home.scope().follow(dashboard); }
  HomeController& controller() { return *_controller; }
  // The node selector while it is open, else nullptr.
  NodeSelectorSheet* nodeSelector() { return _selector; }
  NoticeCarousel& noticeCarousel() { return *_carousel; }

  void pauseNoticeTimer() override { _controller->notices().pauseNoticeTimer(); }
  void refresh() override { _controller->refresh(); }
  void resumeCarousel() override { _controller->notices().resumeCarousel(); }

  // The slots that the notice carousel, the node card, the subscription card and the world map
  // fill.
  Gtk::Box& noticesSlot() { return _notices; }
  Gtk::Box& nodeCardSlot() { return _nodeCard; }
  Gtk::Box& subscribeCardSlot() { return _subscribeCard; }
  Gtk::Box& worldMapSlot() { return _worldMap; }
  world_map::WorldMapCard& worldMap() { return *_map; }

  // The gradient over the portrait map for a page of that height: the top band fading out, and
  // where the lower fade starts (it takes three quarters of what lies below the top band).
  struct GradientBands {
    double top, lowerFrom;
  };
  static GradientBands gradientBands(double height);

 private:
  class GradientMask;
  class MapCorners;

  void render();
  world_map::MapInputs mapInputs() const;
  // Puts the page's parts into the containers of the layout in use.
  void arrange();
  void renew();
  void resetTraffic();
  // The sheet behind the offline banner: since when the cached data is shown, and a reconnect.
  void openOfflineSheet();
  // The node selector over the page; the entry picked there becomes the node.
  void openNodeSelector();
  void nodeSelectorClosed(std::optional<std::string> picked);
  // Lets go of the open selector (unhooks it); the one let go, or null.
  NodeSelectorSheet* releaseSelector();
  friend async::Task<void> selectNodeWhenPicked(async::Task<std::optional<std::string>> sheet, HomePage* page);

  Translate _translate;
  std::function<void()> _onGoPurchase;
  std::unique_ptr<HomeEngine> _engine;
  std::unique_ptr<HomePanel> _panel;
  std::shared_ptr<BuySheetOpener> _buySheet;
  Gtk::Overlay _root;
  // The root's own child: the world map in portrait, the landscape layout otherwise.
  Gtk::Box _base{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _worldMap{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<world_map::WorldMapCard> _map;
  std::unique_ptr<GradientMask> _mask;
  // Landscape: the map as a card with rounded corners.
  Gtk::Overlay _mapFrame;
  std::unique_ptr<MapCorners> _mapCorners;
  Gtk::Box _phoneRow{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box _phoneLeft{Gtk::ORIENTATION_VERTICAL}, _phoneRight{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _tabletColumn{Gtk::ORIENTATION_VERTICAL};
  Gtk::Grid _tabletRow;
  Gtk::Box _tabletLeft{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL};
  OfflineBanner _offline;
  Pressable _offlineTap;
  Gtk::Box _notices{Gtk::ORIENTATION_VERTICAL};
  // Made once the controller is there; goes before it.
  std::unique_ptr<NoticeCarousel> _carousel;
  Gtk::Box _spacer{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _connect{Gtk::ORIENTATION_HORIZONTAL};
  ModeTile _proxyTile{ModeIcon::http, "home-tile-system-proxy"};
  ModeTile _tunTile{ModeIcon::shield, "home-tile-enhanced-mode"};
  Gtk::Box _nodeCard{Gtk::ORIENTATION_VERTICAL};
  NodeCard _node;
  NodeSelectorSheet* _selector = nullptr;
  // Logged once: the moment a start has the user's node on the screen.
  bool _nodeShown = false;
  Gtk::Box _subscribeCard{Gtk::ORIENTATION_VERTICAL};
  SubscribeCard _subscribe;
  TabletSubscribeCards _tablet;
  Gtk::Box _bottomGap{Gtk::ORIENTATION_VERTICAL};
  double _scale = 1.0;
  HomeLayout _layout = HomeLayout::portrait;
  std::optional<HomeLayout> _arranged;
  double _pageWidth = 0;
  ui::ScopedConnection _themeChanged, _resized, _relayout;
  std::unique_ptr<WindowVisibilityWatch> _visibility;
  l10n::LocaleSubscription _localeChanged;
  // The state and scope the controller's parts share; it outlives them.
  home::Page _home;
  // Last: goes first, so that no controller callback reaches the widgets above once they go.
  std::unique_ptr<HomeController> _controller;
};

// The dashboard's maker of its home tab.
std::unique_ptr<DashboardTab> makeHomePage(Translate translate, std::function<void()> goPurchase, AppContext& context,
                                           std::shared_ptr<BuySheetOpener> buySheet = nullptr);

}  // namespace client
