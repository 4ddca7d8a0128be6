#pragma once
#include <deque>
#include <optional>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include "client/components/page_title_bar.h"
#include "client/controllers/settings/log_page_model.h"
#include "client/services/translate.h"
#include "platform/async/task.h"
#include "platform/ui/page.h"
#include "platform/ui/scoped_connection.h"

namespace client {

// The debug log: the records of the in-memory ring as they were when the page opened (or was
// refreshed), oldest at the top and scrolled to the newest; copy hands the compressed export
// to the clipboard, clear empties the ring. Rows exist for the newest records and for those the
// user has scrolled up to.
class LogPage : public ui::Page {
 public:
  // Lists the records of `log`.
  LogPage(Translate translate, Toasts toasts, LogBuffer& log);
  Gtk::Widget& widget() override { return _root; }
  LogPageModel& model() { return _model; }
  Gtk::ScrolledWindow& list() { return _scroll; }

  void refresh();
  void copyAll();
  void clearAll();

 private:
  // One record's row, kept across refreshes while the record is still shown.
  struct Row {
    Gtk::Box* box;
    Gtk::Label *time, *level, *message;
    // The level whose style the row has: restyling is the costly part of filling a row.
    std::optional<LogLevel> shownLevel;
  };

  // Where the view stood over the row that was the top one before older rows came above it.
  struct Anchor {
    Gtk::Widget* row = nullptr;
    double offset = 0;
  };

  void render();
  Row buildRow();
  void fill(Row& row, const LogEntry& entry);
  void stickToEnd();
  // Older rows come in once less than half a screen of rows is left above the view; each step
  // waits for the loop's next turn, so that layouts and scrolling never build rows themselves.
  bool wantsOlder();
  void askForOlder();
  static async::Task<void> listOlderSoon(LogPage* page);
  void listOlder();
  void keepAnchor();

  Translate _translate;
  LogPageModel _model;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  PageTitleBar _bar;
  Gtk::Overlay _body;
  Gtk::ScrolledWindow _scroll;
  Gtk::Box _rows{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _empty;
  Gtk::Button _refresh;
  std::deque<Row> _rowWidgets;
  // Until the user scrolls, the newest record stays in view however the rows' heights settle.
  bool _atEnd = false;
  bool _olderAsked = false;
  bool _placing = false;
  Anchor _anchor;
  ui::ScopedConnection _heightChanged, _moved, _rowsPlaced, _userScroll, _barPressed;
};

}  // namespace client
