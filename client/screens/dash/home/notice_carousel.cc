/*
 * Shows the home page's notices as a sideways strip of pages, each as wide as the strip, with a
 * row of dots beneath. Notices and index come from the controller's state through refresh, while
 * the page width arrives on its own from the strip's size allocation; pages can be built before or
 * after that width is known. Wheel, swipe, dot tap and the controller's turnTo all end in turn,
 * which moves the viewport's adjustment by an animation and tells the controller the new index. At
 * rest the offset equals _target times _pageWidth, and placeStrip restores that rule after a
 * rebuild or a new width. Presses and pointer crossings pause and resume the controller's timer.
 */
#include "client/screens/dash/home/notice_carousel.h"

#include <algorithm>
#include <cmath>

#include <gtkmm/label.h>

#include "client/components/app_card.h"
#include "client/components/line_icon.h"
#include "client/components/pressable.h"
#include "client/models/json_readers.h"
#include "client/screens/dash/home/notice_sheet.h"
#include "client/services/singbox/text_forms.h"
#include "platform/ui/curves.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/painter.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// Sizes go through s.px and colours follow the scheme, so the sheet is built from the style
// context instead of being a fixed string.
std::string noticeCarouselStyle(const ui::StyleContext& s) {
  const bool dark = s.scheme.dark();
  std::string css;
  css += ".notice-page-card { padding: 0 " + s.px(14) + "; }\n";
  css += ".notice-page-title { font-size: " + s.px(13) + "; font-weight: 500; color: " +
         (dark ? std::string("#ffffff") : ui::Color::fromArgb(0xFF1C1C1E).css()) + "; }\n";
  return css;
}

// Gives an empty string when the notice is no object or lacks the member, so a malformed notice
// still gets a page with an empty title. The contains check has to come first: indexing a const
// json object with a missing key is undefined.
std::string noticeText(const nlohmann::json& notice, const char* member) {
  if (!notice.is_object() || !notice.contains(member)) return {};
  return std::string(trimText(json_read::textForm(notice[member])));
}

}  // namespace

// One notice's line: the announcement icon, the title cut to one line, the arrow.
class NoticeCarousel::Page : public Pressable {
 public:
  Page(int index, const std::string& title, std::function<void()> onTap) : Pressable(std::move(onTap)) {
    set_name("notice-page:" + std::to_string(index));
    _title.set_name("notice-page-title:" + std::to_string(index));
    _title.set_text(title);
    _title.get_style_context()->add_class("notice-page-title");
    _title.set_ellipsize(Pango::ELLIPSIZE_END);
    _title.set_xalign(0);
    _title.set_single_line_mode(true);
    _row.pack_start(_icon, Gtk::PACK_SHRINK);
    // The title takes the width the two icons leave, which is what makes the ellipsis cut it at
    // the arrow.
    _row.pack_start(_title, Gtk::PACK_EXPAND_WIDGET);
    _row.pack_start(_arrow, Gtk::PACK_SHRINK);
    _row.set_valign(Gtk::ALIGN_CENTER);
    _card.get_style_context()->add_class("notice-page-card");
    _card.setChild(_row);
    add(_card);
    show_all();
  }

  // Two scales meet here: the icons take the home layout's scale passed in, the title's margins
  // the theme's own. rebuildPages calls this for each page it makes, so a changed layout scale
  // reaches the icons by rebuilding.
  void style(double scale) {
    const ui::ColorScheme& scheme = ui::Theme::instance().scheme();
    _icon.set(IconShape::megaphone, scheme.primary);
    _icon.setSize(16 * scale);
    _arrow.set(IconShape::chevronDown, scheme.outline);
    _arrow.setSize(16 * scale);
    const double ui = ui::Theme::instance().scale();
    _title.set_margin_start(int(std::lround(10 * ui)));
    _title.set_margin_end(int(std::lround(6 * ui)));
  }

 private:
  AppCard _card;
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL};
  LineIcon _icon{IconShape::megaphone, 16};
  Gtk::Label _title;
  LineIcon _arrow{IconShape::chevronDown, 16};
};

// The page dots: the current one long, the others short, the change animated; a tap on a dot
// turns to its page.
class NoticeCarousel::Dots : public Gtk::EventBox {
 public:
  static constexpr double shortDot = 5, longDot = 16, height = 5, across = 3, down = 4;

  explicit Dots(std::function<void(int)> onTap) : _onTap(std::move(onTap)) {
    set_name("notice-dots");
    set_visible_window(false);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    // Owned by the box, so that it goes with it.
    _painter = Gtk::make_managed<Painter>(*this);
    add(*_painter);
    _tick = _resize.signalValue().connect([this](double) { _painter->queue_draw(); });
    // Starts the animation at its end, so the first dots are drawn settled and do not grow in.
    _resize.setValue(1);
  }

  // A changed count jumps straight to the settled look, since the old and new dots do not
  // correspond; a changed index alone animates from the old dot to the new one. Repeating the same
  // values just redraws, so refresh may call this freely.
  void set(int count, int current) {
    if (count != _count) {
      _count = count;
      _current = _previous = current;
      _resize.setValue(1);
      // The painter's size depends on the count alone: three dots ask for 44 by 13 logical units.
      _painter->setLogicalSize(width(), height + 2 * down);
    } else if (current != _current) {
      _previous = _current;
      _current = current;
      _resize.forward(0);
    }
    _painter->queue_draw();
  }

  // Each dot has a gap of 3 on both sides, one dot is long and the rest short: three dots give 3 *
  // 6 + 16 + 2 * 5 = 44. The sum also holds in mid-animation, because one dot grows by what the
  // other loses.
  double width() const { return _count <= 0 ? 0 : _count * 2 * across + longDot + (_count - 1) * shortDot; }
  // The dot of page i, as drawn now.
  double dotWidth(int i) const {
    const double v = _resize.value(ui::curves::easeInOut);
    // With no earlier page to shrink, the current dot is long whatever the animation's value.
    if (_current == _previous) return i == _current ? longDot : shortDot;
    // The two moving dots mirror each other: at v = 0.5 both are 5 + 11 * 0.5 = 10.5 wide.
    if (i == _current) return shortDot + (longDot - shortDot) * v;
    if (i == _previous) return longDot - (longDot - shortDot) * v;
    return shortDot;
  }
  // Opacity is derived from the drawn width, so it follows the same animation: a width of 5 gives
  // 0.25, 10.5 gives 0.625 and 16 gives 1.
  double dotOpacity(int i) const {
    const double full = (dotWidth(i) - shortDot) / (longDot - shortDot);
    return 0.25 + 0.75 * full;
  }

 protected:
  void on_realize() override {
    Gtk::EventBox::on_realize();
    if (auto window = get_window()) window->set_cursor(Gdk::Cursor::create(get_display(), "pointer"));
  }
  // Claims the left press here, so that it is not passed on to the widgets around the dots; the
  // page is turned on release.
  bool on_button_press_event(GdkEventButton* event) override { return event->button == 1; }
  bool on_button_release_event(GdkEventButton* event) override {
    if (event->button != 1 || _count <= 0) return false;
    const double ui = ui::Theme::instance().scale();
    // Works in logical units like the painter: the event position and the allocated width are
    // divided by the theme's scale before they are compared with dot sizes.
    const double start = (get_allocated_width() / ui - width()) / 2;
    double x = start;
    const double at = event->x / ui;
    for (int i = 0; i < _count; ++i) {
      // A slot includes the gaps on both sides, so neighbouring slots touch and no tap falls
      // between dots. With the first of three dots current the slots are 22, 11 and 11 wide, and a
      // tap 23 units from the start turns to page 1.
      const double slot = 2 * across + dotWidth(i);
      if (at >= x && at < x + slot) {
        _onTap(i);
        return true;
      }
      x += slot;
    }
    return true;
  }

 private:
  class Painter : public ui::Painter {
   public:
    // The width is 0 until Dots::set knows how many dots there are.
    explicit Painter(Dots& dots) : ui::Painter(0, height + 2 * down), _dots(dots) {}

   protected:
    void paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double) override {
      const ui::Color primary = ui::Theme::instance().scheme().primary;
      // Starts one gap further in than the hit test's first slot, which puts each drawn dot in the
      // middle of the slot that answers for it.
      double x = (w - _dots.width()) / 2 + across;
      for (int i = 0; i < _dots._count; ++i) {
        const double dw = _dots.dotWidth(i);
        // The corner radius is held to half the height, here 2.5, so the ends are round.
        ui::roundedRectPath(cr, x, down, dw, height, 3 > height / 2 ? height / 2 : 3);
        cr->set_source_rgba(primary.r, primary.g, primary.b, primary.a * _dots.dotOpacity(i));
        cr->fill();
        x += dw + 2 * across;
      }
    }

   private:
    Dots& _dots;
  };

  std::function<void(int)> _onTap;
  int _count = 0, _current = 0, _previous = 0;
  ui::Animation _resize{dotResize};
  Painter* _painter = nullptr;
  ui::ScopedConnection _tick;
};

NoticeCarousel::NoticeCarousel(HomeController& home)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _home(home), _dots(std::make_unique<Dots>([this](int i) {
        // A tap on a dot turns in dotTurnDuration, 300 ms, against the 400 ms of the other turns.
        turn(i, dotTurnDuration);
      })) {
  // A static initialiser runs once per process, so further carousels do not register the style
  // again.
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("notice-carousel", noticeCarouselStyle);
    return true;
  }();
  (void)registered;
  set_name("notice-carousel");
  _strip.set_name("notice-strip");
  _strip.add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK |
                    Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  _viewport.set_name("notice-pager");
  // Scrolled only by the carousel itself: no bars, and wheel or touchpad turns whole pages.
  _viewport.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
  _viewport.set_overlay_scrolling(false);
  _viewport.add(_row);
  _strip.add(_viewport);
  pack_start(_strip, Gtk::PACK_SHRINK);
  _dots->set_halign(Gtk::ALIGN_CENTER);
  pack_start(*_dots, Gtk::PACK_SHRINK);

  // Seen before the pages' own press handling, which takes the press for the tap.
  _press = Gtk::GestureMultiPress::create(_strip);
  _press->set_propagation_phase(Gtk::PHASE_CAPTURE);
  // Button 0 makes the gesture answer to every mouse button, so a press with any of them holds the
  // strip.
  _press->set_button(0);
  _pressed = _press->signal_pressed().connect([this](int, double, double) { _home.notices().pauseNoticeTimer(); });
  _released = _press->signal_released().connect([this](int, double, double) { _home.notices().resumeNoticeTimer(); });
  // A gesture that is cancelled sends no release; without this handler the timer would stay
  // paused.
  _cancelled = _press->signal_cancel().connect([this](GdkEventSequence*) { _home.notices().resumeNoticeTimer(); });
  // A sideways swipe of the pointer turns one page, as the wheel does; the page under it takes
  // no tap from it (Pressable tells a drag from a tap).
  _swipe = Gtk::GestureDrag::create(_strip);
  _swipe->set_propagation_phase(Gtk::PHASE_CAPTURE);
  _swiped = _swipe->signal_drag_end().connect([this](double dx, double dy) {
    // Used as it stands if the setting cannot be read; otherwise the desktop's own drag threshold
    // replaces it.
    int threshold = 8;
    g_object_get(gtk_widget_get_settings(GTK_WIDGET(_strip.gobj())), "gtk-dnd-drag-threshold", &threshold, nullptr);
    // The drag must pass the threshold and be more sideways than upright. With a threshold of 8, a
    // drag of (-30, 10) turns the page and one of (-30, 40) does not.
    if (std::abs(dx) <= threshold || std::abs(dx) <= std::abs(dy)) return;
    const int count = int(_pages.size());
    if (count < 2) return;
    // Dragging left brings the next page. The ends are clamped and do not wrap, and at an end next
    // equals _target, so no turn starts.
    const int next = dx < 0 ? std::min(count - 1, _target + 1) : std::max(0, _target - 1);
    if (next != _target) turn(next, turnDuration);
  });
  _enter = _strip.signal_enter_notify_event().connect([this](GdkEventCrossing* e) {
    // A crossing between the strip and a window inside it is reported as inferior; the pointer has
    // not really come or gone, so the timer is left alone. The leave handler needs the same test
    // to stay in step.
    if (e->detail != GDK_NOTIFY_INFERIOR) _home.notices().pauseNoticeTimer();
    return false;
  });
  _leave = _strip.signal_leave_notify_event().connect([this](GdkEventCrossing* e) {
    if (e->detail != GDK_NOTIFY_INFERIOR) _home.notices().resumeNoticeTimer();
    return false;
  });
  // The pager under the pointer sees a sideways turn first and would scroll by a wheel step:
  // it turns whole pages instead.
  _scrollEvent = _viewport.signal_scroll_event().connect([this](GdkEventScroll* e) { return onScroll(e); }, false);
  _stripSize = _strip.signal_size_allocate().connect([this](Gtk::Allocation& a) {
    if (a.get_width() == _pageWidth) return;
    // Copied out because the allocation is a reference that belongs to this signal call, while the
    // idle callback runs after it.
    const int width = a.get_width();
    // Sizes change outside the allocation that reports them.
    _widthIdle = Glib::signal_idle().connect([this, width] {
      layOutPages(width);
      // Returning false removes the idle source after one run.
      return false;
    });
  });
  show_all();
  // Comes last, when the widgets and handlers the controller may reach through turnTo are in
  // place.
  _home.notices().setNoticeView(this);
}

// The controller holds this view by plain pointer, so it has to be cleared before the carousel
// goes.
NoticeCarousel::~NoticeCarousel() { _home.notices().setNoticeView(nullptr); }

// Tells the controller whether a turn can be seen: turn itself needs pages and a width, and an
// unmapped strip would move out of sight.
bool NoticeCarousel::pagerAttached() const { return get_mapped() && _pageWidth > 0 && !_pages.empty(); }

// Fractional while the strip is turning: an adjustment value of 450 with pages 300 wide gives 1.5.
// Before the first width it gives 0 and avoids dividing by zero.
double NoticeCarousel::offsetInPages() const {
  if (_pageWidth <= 0) return 0;
  return _viewport.get_hadjustment()->get_value() / _pageWidth;
}

void NoticeCarousel::refresh(double scale) {
  const HomePageState& s = _home.state();
  // Compared with a tolerance, so rounding noise in the scale does not rebuild the pages.
  const bool rescaled = std::abs(scale - _scale) > 1e-6;
  _scale = scale;
  if (s.notices != _notices || rescaled) {
    _notices = s.notices;
    rebuildPages();
  }
  const double ui = ui::Theme::instance().scale();
  _viewport.set_size_request(-1, int(std::lround(52 * scale * ui)));
  _dots->set_margin_top(int(std::lround(7 * ui)));
  const int count = int(_notices.size());
  _dots->set_visible(count >= 2);
  // The inner max keeps the clamp's range valid for an empty list, where count - 1 would be -1.
  _dots->set(count, std::clamp(s.noticeIndex, 0, std::max(0, count - 1)));
  // A list that shrank under the strip: rest on the page the controller kept.
  if (count > 0 && _target >= count) {
    _target = std::clamp(s.noticeIndex, 0, count - 1);
    placeStrip();
  }
}

void NoticeCarousel::rebuildPages() {
  // Each page leaves the box before clear destroys it.
  for (auto& page : _pages) _row.remove(*page);
  _pages.clear();
  for (int i = 0; i < int(_notices.size()); ++i) {
    // The tap handler keeps its own copy of the notice, so it does not depend on _notices, which a
    // later refresh replaces.
    const nlohmann::json notice = _notices[i];
    auto page = std::make_unique<Page>(i, noticeText(notice, "title"), [this, notice] {
      _home.scope().spawn(showNoticeDetail(notice), "home notice sheet");
    });
    page->style(_scale);
    // Without a known width the size is left open; layOutPages sets it once the strip has been
    // allocated.
    if (_pageWidth > 0) page->set_size_request(_pageWidth, -1);
    _row.pack_start(*page, Gtk::PACK_SHRINK);
    _pages.push_back(std::move(page));
  }
  _target = std::clamp(_home.state().noticeIndex, 0, std::max(0, int(_notices.size()) - 1));
  // Pages made before the strip has a width (a carousel that was hidden until now) are only as
  // wide as their titles: they stay unseen until they are one strip wide each.
  _row.set_opacity(_pageWidth > 0 ? 1 : 0);
  placeStrip();
}

void NoticeCarousel::layOutPages(int width) {
  // A repeated width is dropped, so an idle call that brings nothing new does not cut short a
  // running turn.
  if (width <= 0 || width == _pageWidth) return;
  _pageWidth = width;
  for (auto& page : _pages) page->set_size_request(width, -1);
  _row.set_opacity(1);
  // The offset is in pixels, so a new width moves the resting place: on page 2 a change from 300
  // to 400 takes it from 600 to 800.
  placeStrip();
}

// Jumps to the target page without animation. The slide is dropped first, because its next tick
// would write an offset computed from the old _from and _to.
void NoticeCarousel::placeStrip() {
  _slide.reset();
  _from = _to = double(_target) * _pageWidth;
  _viewport.get_hadjustment()->set_value(_to);
}

void NoticeCarousel::turnTo(int page) { turn(page, turnDuration); }

// An invalid page or a missing width is ignored without telling the controller. _target changes at
// once, so a swipe made during a turn counts from the page being turned to.
void NoticeCarousel::turn(int page, std::chrono::milliseconds duration) {
  if (page < 0 || page >= int(_pages.size()) || _pageWidth <= 0) return;
  _target = page;
  // Starts from where the strip is now, so a turn that interrupts another does not jump: from 150
  // to page 2 of width 300, the eased halfway point is 150 + 450 * 0.5 = 375.
  _from = _viewport.get_hadjustment()->get_value();
  _to = double(page) * _pageWidth;
  _slide = std::make_unique<ui::Animation>(duration);
  _slideTick = _slide->signalValue().connect([this](double) {
    const double v = _slide->value(ui::curves::easeInOut);
    _viewport.get_hadjustment()->set_value(_from + (_to - _from) * v);
  });
  _slide->forward(0);
  // Reported when the turn starts, not when the strip comes to rest.
  _home.notices().setNoticeIndex(page);
}

// Returning true keeps the event from the scrolled window's own scrolling, false lets it through.
// Both stepped wheels and smooth touchpad deltas are reduced to the sign of dx.
bool NoticeCarousel::onScroll(GdkEventScroll* event) {
  double dx = 0;
  if (event->direction == GDK_SCROLL_LEFT) dx = -1;
  if (event->direction == GDK_SCROLL_RIGHT) dx = 1;
  if (event->direction == GDK_SCROLL_SMOOTH && std::abs(event->delta_x) > std::abs(event->delta_y)) dx = event->delta_x;
  // Upright movement is not the strip's concern and is left to the page around it.
  if (dx == 0) return false;
  // One page per swipe: what arrives while the strip is still turning belongs to the same one.
  if (_slide && _slide->running()) return true;
  const int count = int(_pages.size());
  // A single page has nowhere to turn, but the sideways scroll is still consumed.
  if (count < 2) return true;
  const int next = dx > 0 ? std::min(count - 1, _target + 1) : std::max(0, _target - 1);
  if (next != _target) turn(next, turnDuration);
  return true;
}

// The notice is taken by value because the coroutine may outlive its caller's copy across the
// await.
async::Task<void> NoticeCarousel::showNoticeDetail(nlohmann::json notice) {
  ui::OverlayHost* host = ui::OverlayHost::of(*this);
  // Without an overlay host above the carousel there is nowhere to put a sheet, and the task ends
  // quietly.
  if (!host) co_return;
  auto sheet = std::make_unique<NoticeSheet>(noticeText(notice, "title"), noticeText(notice, "content"), _browser);
  auto shown = host->showSheet(std::move(sheet));
  co_await std::move(shown);
}

}  // namespace client
