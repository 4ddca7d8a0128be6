#pragma once
#include <optional>

#include <gtkmm/box.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include "client/controllers/pull_refresh_model.h"
#include "client/services/translate.h"
#include "platform/async/clock.h"
#include "platform/async/timer.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/scoped_connection.h"

namespace client {

// A vertically scrolling list with pull-to-refresh: dragging the list down past its top, or
// scrolling up well beyond it (wheel or touchpad), pulls the header out; far enough, letting go
// runs the refresh. A scroll only pulls when it starts with the list already at its top, and
// only once it has gone past a slack: the end of an ordinary scroll up, or a turn too many at
// the top, leaves the list where it is. F5 and Ctrl+R, and refresh(), are the explicit refresh
// action. The page puts its rows into content().
class PullToRefreshList : public Gtk::ScrolledWindow {
 public:
  // Height of the header while the refresh runs and while its outcome shows.
  static constexpr double headerHeight = 56;
  // Pull distance per wheel notch, and how long a scroll pull waits for more before it counts
  // as let go.
  static constexpr double wheelStep = 35;
  static constexpr std::chrono::milliseconds scrollRelease{300};
  // How far a scroll goes beyond the top before the header starts coming out: four notches.
  static constexpr double wheelSlack = 4 * wheelStep;

  PullToRefreshList(Translate translate, PullRefreshModel::Refresh refresh);
  ~PullToRefreshList() override;

  Gtk::Box& content() { return _content; }
  PullRefreshModel& model() { return _model; }
  void refresh() { _model.refresh(); }

 private:
  bool atTop();
  void keepPosition();
  bool onScroll(GdkEventScroll* event);
  bool onKey(GdkEventKey* event);
  void render();

  Translate _translate;
  PullRefreshModel _model;
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _header{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _statusRow{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Spinner _spinner;
  Gtk::Label _status;
  Gtk::Label _lastUpdate;
  Gtk::Box _content{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _noMore;
  Glib::RefPtr<Gtk::GestureDrag> _drag;
  bool _dragFromTop = false;
  double _scrollPull = 0;
  // The scroll gesture under way: events closer together than scrollRelease, and whether it
  // began with the list at its top; how far it has gone beyond the top.
  async::Clock::SteadyTime _scrollQuietAt{};
  bool _scrollFromTop = false;
  double _overscroll = 0;
  std::optional<async::Timer> _scrollQuiet;
  Observable<PullRefreshModel::Phase>::Subscription _phaseSub;
  Observable<double>::Subscription _distanceSub;
  Observable<bool>::Subscription _noMoreSub;
  l10n::LocaleSubscription _localeSub;
  ui::ScopedConnection _scroll, _key, _themeChanged;
  // Where the list stood when it went off screen (a page pushed over it, another tab): put back
  // however the rows' heights settle when it comes back, until the user moves it.
  std::optional<double> _keptAt;
  ui::ScopedConnection _unmapped, _mapped, _heightChanged, _moved, _barPressed;
};

}  // namespace client
