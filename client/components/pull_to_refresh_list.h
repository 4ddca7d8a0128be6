#pragma once
#include <optional>

#include <gtkmm/box.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include "client/controllers/pull_refresh_model.h"
#include "client/services/translate.h"
#include "platform/async/timer.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/scoped_connection.h"

namespace client {

// A vertically scrolling list with pull-to-refresh: dragging the list down past its top, or
// scrolling up beyond it (wheel or touchpad), pulls the header out; far enough, letting go runs
// the refresh. F5 and Ctrl+R, and refresh(), are the explicit refresh action. The page puts its
// rows into content().
class PullToRefreshList : public Gtk::ScrolledWindow {
 public:
  // Height of the header while the refresh runs and while its outcome shows.
  static constexpr double headerHeight = 56;
  // Pull distance per wheel notch, and how long a scroll pull waits for more before it counts
  // as let go.
  static constexpr double wheelStep = 35;
  static constexpr std::chrono::milliseconds scrollRelease{300};

  PullToRefreshList(Translate translate, PullRefreshModel::Refresh refresh);
  ~PullToRefreshList() override;

  Gtk::Box& content() { return _content; }
  PullRefreshModel& model() { return _model; }
  void refresh() { _model.refresh(); }

 private:
  bool atTop();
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
  std::optional<async::Timer> _scrollQuiet;
  Observable<PullRefreshModel::Phase>::Subscription _phaseSub;
  Observable<double>::Subscription _distanceSub;
  Observable<bool>::Subscription _noMoreSub;
  l10n::LocaleSubscription _localeSub;
  ui::ScopedConnection _scroll, _key, _themeChanged;
};

}  // namespace client
