#pragma once
// The home page's notices: a one-line strip of pages, one per notice (its title; a tap opens
// it in a sheet), turned by the home controller's 4 s timer, and a row of dots below when there
// are two or more. A press or the pointer on the strip holds it still until 3 s after it lets go.
#include <memory>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/scrolledwindow.h>

#include <nlohmann/json.hpp>

#include "client/controllers/home/home_controller.h"
#include "client/services/url_opener.h"
#include "platform/ui/animation.h"
#include "platform/ui/scoped_connection.h"

namespace client {

class NoticeCarousel : public Gtk::Box, public NoticeView {
 public:
  static constexpr std::chrono::milliseconds turnDuration{400};
  static constexpr std::chrono::milliseconds dotTurnDuration{300};
  static constexpr std::chrono::milliseconds dotResize{250};

  explicit NoticeCarousel(HomeController& home);
  ~NoticeCarousel() override;

  // Where the notices' links open; without one they fail to open.
  void setBrowser(UrlOpener* browser) { _browser = browser; }

  // Draws the pages and dots again from the controller's state; `scale` is the home layout's.
  void refresh(double scale);

  bool pagerAttached() const override;
  void turnTo(int page) override;
  async::Task<void> showNoticeDetail(nlohmann::json notice) override;

  // The page the strip rests on or is turning to.
  int targetPage() const { return _target; }
  // The horizontal offset of the strip, in pages.
  double offsetInPages() const;

 private:
  class Page;
  class Dots;

  void turn(int page, std::chrono::milliseconds duration);
  void rebuildPages();
  void layOutPages(int width);
  void placeStrip();
  bool onScroll(GdkEventScroll* event);

  HomeController& _home;
  UrlOpener* _browser = nullptr;
  std::vector<nlohmann::json> _notices;
  double _scale = 1.0;
  Gtk::EventBox _strip;
  Gtk::ScrolledWindow _viewport;
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL};
  std::vector<std::unique_ptr<Page>> _pages;
  std::unique_ptr<Dots> _dots;
  Glib::RefPtr<Gtk::GestureMultiPress> _press;
  Glib::RefPtr<Gtk::GestureDrag> _swipe;
  std::unique_ptr<ui::Animation> _slide;
  double _from = 0, _to = 0;
  int _target = 0;
  int _pageWidth = 0;
  ui::ScopedConnection _slideTick, _stripSize, _widthIdle, _scrollEvent, _enter, _leave, _pressed, _released,
      _cancelled, _swiped;
};

}  // namespace client
