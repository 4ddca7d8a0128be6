/*
 * Turns drags, wheel and touchpad scrolls and refresh keys into calls on the pull model, and draws
 * what the model reports. Input handlers don't touch the header: they call pullTo, release or
 * refresh, and the model's phase, distance and no-more values call render() back. A scroll has no
 * release event of its own on a wheel, so a quiet timer stands in for one. Separately, the list
 * remembers its position when it is unmapped and holds it after it returns, until user input
 * clears the memory.
 */
#include "client/components/pull_to_refresh_list.h"

#include <algorithm>
#include <cmath>

#include <gdk/gdkkeysyms.h>
#include <gtkmm/scrollbar.h>

#include "platform/ui/theme.h"

namespace client {
namespace {

using Phase = PullRefreshModel::Phase;

std::string listStyle(const ui::StyleContext& s) {
  std::string css;
  css += ".pull-refresh-status { font-size: " + s.px(13) + "; color: " + s.scheme.onSurfaceVariant.css() + "; }\n";
  css += ".pull-refresh-time, .pull-refresh-no-more { font-size: " + s.px(11) + "; color: " +
         s.scheme.outline.css() + "; }\n";
  css += ".pull-refresh-no-more { padding: " + s.px(12) + " 0; }\n";
  css += ".pull-refresh-spinner { color: " + s.scheme.primary.css() + "; margin-right: " + s.px(8) + "; }\n";
  return css;
}

}  // namespace

PullToRefreshList::PullToRefreshList(Translate translate, PullRefreshModel::Refresh refresh)
    : _translate(std::move(translate)), _model(std::move(refresh)) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("pull-refresh", listStyle);
    return true;
  }();
  (void)registered;
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  set_can_focus(true);
  get_style_context()->add_class("pull-refresh-list");

  _header.set_name("pull-refresh-header");
  _header.set_valign(Gtk::ALIGN_END);
  _status.set_name("pull-refresh-status");
  _status.get_style_context()->add_class("pull-refresh-status");
  _lastUpdate.set_name("pull-refresh-time");
  _lastUpdate.get_style_context()->add_class("pull-refresh-time");
  _spinner.get_style_context()->add_class("pull-refresh-spinner");
  _statusRow.set_halign(Gtk::ALIGN_CENTER);
  _statusRow.pack_start(_spinner, Gtk::PACK_SHRINK);
  _statusRow.pack_start(_status, Gtk::PACK_SHRINK);
  _header.pack_end(_lastUpdate, Gtk::PACK_SHRINK);
  _header.pack_end(_statusRow, Gtk::PACK_SHRINK);
  _noMore.set_name("pull-refresh-no-more");
  _noMore.get_style_context()->add_class("pull-refresh-no-more");
  // Shown only by render(), whatever a page's show_all does.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&_header, &_spinner, &_lastUpdate, &_noMore}) {
    w->set_no_show_all(true);
  }
  _statusRow.show_all();
  _column.pack_start(_header, Gtk::PACK_SHRINK);
  _column.pack_start(_content, Gtk::PACK_SHRINK);
  _column.pack_start(_noMore, Gtk::PACK_SHRINK);
  add(_column);
  _column.show();
  _content.show();

  add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::KEY_PRESS_MASK);
  // Connected before the default handler, so returning true keeps the scrolled window from moving
  // as well.
  _scroll = signal_scroll_event().connect([this](GdkEventScroll* e) { return onScroll(e); }, false);
  _key = signal_key_press_event().connect([this](GdkEventKey* e) { return onKey(e); }, false);

  // Watches presses without taking them: taps on the rows still reach the rows.
  _drag = Gtk::GestureDrag::create(*this);
  // In the capture phase the list sees the press before the rows do.
  _drag->set_propagation_phase(Gtk::PHASE_CAPTURE);
  _drag->signal_drag_begin().connect([this](double, double) {
    _keptAt.reset();
    // Decided once, at the start: a drag that begins further down and reaches the top on its way
    // doesn't turn into a pull.
    _dragFromTop = atTop();
  });
  _drag->signal_drag_update().connect([this](double, double dy) {
    // The division turns screen pixels into logical ones: 120 pixels at scale 2 are 60 logical,
    // which pulls 30.
    if (!_dragFromTop) return;
    // A pull meets some resistance: the header comes out at half the finger's way.
    _model.pullTo(dy / ui::Theme::instance().scale() * 0.5);
  });
  _drag->signal_drag_end().connect([this](double, double) {
    if (_dragFromTop) _model.release();
    _dragFromTop = false;
  });

  _unmapped = signal_unmap().connect([this] { _keptAt = get_vadjustment()->get_value(); });
  _mapped = signal_map().connect([this] { keepPosition(); });
  _heightChanged = get_vadjustment()->signal_changed().connect([this] { keepPosition(); });
  // The window gives the focus back to a control in the list when it returns, and the list
  // scrolls to show that control: not a move of the user's.
  _moved = get_vadjustment()->signal_value_changed().connect([this] { keepPosition(); });

  // Pressing the scrollbar is a move by the user, so the kept position is dropped first; otherwise
  // the value handler would put the list straight back.
  _barPressed = get_vscrollbar()->signal_button_press_event().connect([this](GdkEventButton*) {
    _keptAt.reset();
    return false;
  }, false);

  _phaseSub = _model.phase.listen([this](Phase) { render(); });
  _distanceSub = _model.distance.listen([this](double) { render(); });
  _noMoreSub = _model.noMore.listen([this](bool) { render(); });
  _localeSub = l10n::onLocaleChanged([this] { render(); });
  _themeChanged = ui::Theme::instance().signalChanged().connect([this] { render(); });
  render();
}

PullToRefreshList::~PullToRefreshList() = default;

// Half a pixel of tolerance, since the adjustment holds fractional values.
bool PullToRefreshList::atTop() { return get_vadjustment()->get_value() <= 0.5; }

// Runs on map, on each change of the content's height and on each change of value. Setting the
// value calls it again, but the difference is then within half a pixel and it stops.
void PullToRefreshList::keepPosition() {
  if (!_keptAt || !get_mapped()) return;
  auto adj = get_vadjustment();
  // While the rows are still short the target is clamped to the present end. The kept value itself
  // stays, so a later, taller layout can still reach it.
  const double value = std::min(*_keptAt, adj->get_upper() - adj->get_page_size());
  if (std::abs(adj->get_value() - value) > 0.5) adj->set_value(value);
}

bool PullToRefreshList::onScroll(GdkEventScroll* e) {
  _keptAt.reset();
  double dy = 0;
  if (e->direction == GDK_SCROLL_UP) dy = -1;
  else if (e->direction == GDK_SCROLL_DOWN) dy = 1;
  else if (e->direction == GDK_SCROLL_SMOOTH) dy = e->delta_y;
  const async::Clock::SteadyTime now = async::clock().steady_now();
  // The first event after 300 ms of quiet starts a new gesture, and only then is the starting
  // place judged. Each event, sideways ones included, pushes the deadline on.
  if (now >= _scrollQuietAt) {
    _scrollFromTop = atTop();
    _overscroll = 0;
  }
  _scrollQuietAt = now + scrollRelease;
  const bool pulling = _scrollPull > 0;
  // Until the header is out, anything but an upward move at the top voids the slack gathered so
  // far and scrolls normally.
  if (!pulling && !(dy < 0 && atTop() && _scrollFromTop)) {
    _overscroll = 0;
    return false;
  }
  // Upward is negative, so it adds. Four notches make 140, exactly the slack, and pull nothing;
  // the fifth makes 175 and pulls 35. Scrolling down takes the distance back.
  _overscroll = std::max(0.0, _overscroll - dy * wheelStep);
  _scrollPull = std::max(0.0, _overscroll - wheelSlack);
  // A pull that has just shrunk to zero is still reported, or the header would stay at its last
  // height.
  if (pulling || _scrollPull > 0) _model.pullTo(_scrollPull);
  auto let_go = [this] {
    const bool pulled = _scrollPull > 0;
    _scrollPull = 0;
    _overscroll = 0;
    _scrollQuiet.reset();
    if (pulled) _model.release();
  };
  // A touchpad says when the fingers lift, so the pull ends at once; otherwise each event replaces
  // the timer and the last one counts.
  if (e->direction == GDK_SCROLL_SMOOTH && e->is_stop) {
    let_go();
  } else {
    _scrollQuiet = async::Timer::once(scrollRelease, let_go);
  }
  return true;
}

bool PullToRefreshList::onKey(GdkEventKey* e) {
  // The keys move the list too.
  _keptAt.reset();
  const bool ctrl = (e->state & GDK_CONTROL_MASK) != 0;
  if (e->keyval == GDK_KEY_F5 || (ctrl && (e->keyval == GDK_KEY_r || e->keyval == GDK_KEY_R))) {
    _model.refresh();
    return true;
  }
  return false;
}

// Rebuilds the whole header from the model, the language and the scale, so it may be called at any
// time and in any order.
void PullToRefreshList::render() {
  const Phase phase = _model.phase.value();
  const double f = ui::Theme::instance().scale();
  double height = 0;
  switch (phase) {
    case Phase::idle: break;
    case Phase::pulling:
    case Phase::armed: height = std::min(_model.distance.value(), PullRefreshModel::triggerDistance * 1.5); break;
    case Phase::refreshing:
    case Phase::done:
    case Phase::failed: height = headerHeight; break;
  }
  _header.set_visible(height > 0);
  _header.set_size_request(-1, static_cast<int>(std::lround(height * f)));
  _status.set_text(phase == Phase::idle ? "" : _translate(PullRefreshModel::headerKey(phase)));
  std::string last = _model.lastUpdateText(_translate);
  _lastUpdate.set_text(last);
  // The time appears once the header is at least 44.8 logical pixels high, so it isn't squeezed in
  // early in a pull.
  _lastUpdate.set_visible(!last.empty() && height >= headerHeight * 0.8);
  _spinner.set_visible(phase == Phase::refreshing);
  if (phase == Phase::refreshing) _spinner.start();
  else _spinner.stop();
  _noMore.set_text(_translate("common.no_more"));
  _noMore.set_visible(_model.noMore.value());
}

}  // namespace client
