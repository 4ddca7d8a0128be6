#pragma once
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include "client/services/observable.h"
#include "platform/ui/color.h"
#include "platform/ui/painter.h"
#include "platform/ui/scoped_connection.h"

namespace client {

// Fades the top and bottom edges of a scrolling list into the surface beneath while there is
// more to scroll to in that direction. The strips let the pointer through to the list.
class ScrollShadow : public Gtk::Overlay {
 public:
  static constexpr double stripHeight = 40;

  // The scrolled window stays the caller's; the colour is that of the surface under the list.
  ScrollShadow(Gtk::ScrolledWindow& scrolled, ui::Color color);
  ~ScrollShadow() override;

  // The opacities (0 or 1) for a scroll offset and the largest offset the list can take.
  static double topOpacityFor(double offset) { return offset > 1 ? 1.0 : 0.0; }
  static double bottomOpacityFor(double offset, double maxExtent) {
    return offset < maxExtent - 1 ? 1.0 : 0.0;
  }

  Observable<double> topOpacity{0.0};
  Observable<double> bottomOpacity{0.0};

  void _update();

 private:
  class Strip;

  Gtk::ScrolledWindow& _scrolled;
  std::unique_ptr<Strip> _top, _bottom;
  ui::ScopedConnection _value, _changed, _firstDraw;
  Observable<double>::Subscription _topSub, _bottomSub;
};

}  // namespace client
