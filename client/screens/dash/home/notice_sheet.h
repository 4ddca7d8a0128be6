#pragma once
// One notice in full: its title over a divider and its content as rich text, scrolling inside
// the sheet when taller than its share of the window. Closed by a drag, a tap outside or Escape.
#include <memory>
#include <string>

#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/rich_content_view.h"
#include "client/components/scroll_shadow.h"
#include "client/services/url_opener.h"
#include "platform/ui/scoped_connection.h"

namespace client {

class NoticeSheet : public AppSheet<bool> {
 public:
  static constexpr double maxHeightShare = 0.6;

  // Title and content as the panel sent them; blanks at either end are dropped.
  // The content's links go to `browser`.
  NoticeSheet(const std::string& title, const std::string& content, UrlOpener* browser);
  ~NoticeSheet() override;

  RichContentView& body() { return _body; }

 private:
  void limitTo(int windowHeight);

  Gtk::Label _title;
  Gtk::Separator _divider;
  Gtk::ScrolledWindow _scroll;
  RichContentView _body;
  std::unique_ptr<ScrollShadow> _shadow;
  ui::ScopedConnection _windowSize;
};

}  // namespace client
