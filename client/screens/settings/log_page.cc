#include "client/screens/settings/log_page.h"

#include <algorithm>
#include <utility>

#include <gtkmm/clipboard.h>
#include <gtkmm/scrollbar.h>

#include "client/components/line_height.h"

#include "client/components/text_wrap.h"
#include "platform/async/time.h"
#include "platform/ui/navigator.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string logStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".log-rows { padding: " + s.px(8) + " " + s.px(12) + " " + s.px(72) + " " + s.px(12) + "; }\n";
  css += ".log-row { margin-bottom: " + s.px(2) + "; font-size: " + s.px(11) + "; }\n";
  css += ".log-time { color: " + c.outline.css() + "; font-feature-settings: \"tnum\"; }\n";
  css += ".log-level { font-weight: 700; }\n";
  css += ".log-level.E { color: #E53935; }\n.log-level.W { color: #FB8C00; }\n";
  css += ".log-level.I { color: " + c.primary.css() + "; }\n";
  css += ".log-level.D, .log-level.unknown { color: " + c.onSurfaceVariant.css() + "; }\n";
  css += ".log-message { color: " + c.onSurface.css() + "; }\n";
  css += ".log-empty { color: " + c.outline.css() + "; }\n";
  css += "button.log-refresh { min-width: " + s.px(40) + "; min-height: " + s.px(40) + "; border-radius: " + s.px(12) +
         "; margin: " + s.px(16) + "; border: none; box-shadow: none; background-image: none; background-color: " +
         c.primaryContainer.css() + "; color: " + c.onPrimaryContainer.css() + "; }\n";
  return css;
}

const char* levelClass(LogLevel level) {
  switch (level) {
    case LogLevel::error: return "E";
    case LogLevel::warning: return "W";
    case LogLevel::info: return "I";
    case LogLevel::debug: return "D";
  }
  return "unknown";
}

}  // namespace

LogPage::LogPage(Translate translate, Toasts toasts, LogBuffer& log)
    : ui::Page("log"), _translate(std::move(translate)), _model(_translate, toasts, log), _bar(_translate("settings.debug_log"), [this] { closeIfTop(); }) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("log-page", logStyle);
    return true;
  }();
  (void)registered;
  _root.set_name("log-page");
  _root.get_style_context()->add_class("app-page");
  _bar.addAction("log-copy", "edit-copy-symbolic", _translate("settings.copy_all"), [this] { copyAll(); });
  _bar.addAction("log-clear", "edit-delete-symbolic", _translate("settings.clear_log"), [this] { clearAll(); });
  _rows.get_style_context()->add_class("log-rows");
  _rows.set_name("log-rows");
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll.add(_rows);
  // The list is shown by render() alone; its rows box is always there inside it.
  _rows.show();
  _empty.set_name("log-empty");
  _empty.get_style_context()->add_class("log-empty");
  _empty.set_text(_translate("error_page.no_log"));
  _empty.set_halign(Gtk::ALIGN_CENTER);
  _empty.set_valign(Gtk::ALIGN_CENTER);
  _empty.set_no_show_all(true);
  _scroll.set_no_show_all(true);
  _refresh.set_name("log-refresh");
  _refresh.get_style_context()->add_class("log-refresh");
  _refresh.set_image_from_icon_name("view-refresh-symbolic", Gtk::ICON_SIZE_BUTTON);
  _refresh.set_halign(Gtk::ALIGN_END);
  _refresh.set_valign(Gtk::ALIGN_END);
  _refresh.signal_clicked().connect([this] { refresh(); });
  auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  stack->pack_start(_scroll, Gtk::PACK_EXPAND_WIDGET);
  stack->pack_start(_empty, Gtk::PACK_EXPAND_WIDGET);
  _body.add(*stack);
  _body.add_overlay(_refresh);
  _root.pack_start(_bar, Gtk::PACK_SHRINK);
  _root.pack_start(_body, Gtk::PACK_EXPAND_WIDGET);
  _root.show_all();
  // The rows get their heights only in the layouts after a refresh (wrapped messages, the
  // first layout of all); each of them moves the end, and the list follows it there.
  auto adj = _scroll.get_vadjustment();
  _heightChanged = adj->signal_changed().connect([this] {
    if (_atEnd) stickToEnd();
    askForOlder();
  });
  _moved = adj->signal_value_changed().connect([this] { askForOlder(); });
  // Once the rows are placed, the view goes back over the row it stood on before older rows
  // came above it, so that the list does not jump by their height.
  _rowsPlaced = _rows.signal_size_allocate().connect([this](Gtk::Allocation&) {
    keepAnchor();
    _placing = false;
    askForOlder();
  }, true);
  _userScroll = _scroll.signal_scroll_event().connect([this](GdkEventScroll*) {
    _atEnd = false;
    return false;
  }, false);
  _barPressed = _scroll.get_vscrollbar()->signal_button_press_event().connect([this](GdkEventButton*) {
    _atEnd = false;
    return false;
  }, false);
  _model.setOnChanged([this] { render(); });
  refresh();
}

void LogPage::refresh() { _model.refresh(); }

void LogPage::copyAll() {
  if (auto text = _model.copyAll()) Gtk::Clipboard::get()->set_text(*text);
}

void LogPage::clearAll() { _model.clearAll(); }

LogPage::Row LogPage::buildRow() {
  Row row{Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL), Gtk::make_managed<Gtk::Label>(),
          Gtk::make_managed<Gtk::Label>(), Gtk::make_managed<Gtk::Label>(), std::nullopt};
  row.box->get_style_context()->add_class("log-row");
  row.time->get_style_context()->add_class("log-time");
  row.level->get_style_context()->add_class("log-level");
  row.message->get_style_context()->add_class("log-message");
  row.message->set_xalign(0);
  wrapText(*row.message);
  row.message->set_max_width_chars(1);
  // A wrapping label measures its narrowest form at the width of this many characters, or
  // else broken after every character it may break at: a long token (a URL, a key) then
  // costs a layout line per character, the most costly part of a refresh.
  row.message->set_width_chars(12);
  row.message->set_hexpand(true);
  setLineHeight(*row.message, 1.4);
  for (Gtk::Label* l : {row.time, row.level, row.message}) l->set_valign(Gtk::ALIGN_START);
  row.box->pack_start(*row.time, Gtk::PACK_SHRINK);
  row.box->pack_start(*row.level, Gtk::PACK_SHRINK);
  row.box->pack_start(*row.message, Gtk::PACK_EXPAND_WIDGET);
  return row;
}

void LogPage::fill(Row& row, const LogEntry& entry) {
  row.time->set_text(entry.timeStr() + " ");
  if (row.shownLevel != entry.level) {
    row.level->set_text(std::string(levelLetter(entry.level)) + " ");
    auto style = row.level->get_style_context();
    if (row.shownLevel) style->remove_class(levelClass(*row.shownLevel));
    style->add_class(levelClass(entry.level));
    row.shownLevel = entry.level;
  }
  row.message->set_text(entry.message);
}

void LogPage::render() {
  const auto& entries = _model.shownEntries();
  const LogPageModel::ListChange change = _model.lastChange();
  // Rows the list let go serve the newest records (moved to the end below the rows kept):
  // filling a row is much cheaper than making one.
  std::deque<Row> spare;
  for (std::size_t i = 0; i < change.letGo; ++i) {
    spare.push_back(_rowWidgets.front());
    _rowWidgets.pop_front();
  }
  // A reader at the end follows the newest record; one who scrolled up to read stays on the
  // row at the top of the view.
  _anchor = {};
  if (!_atEnd) {
    const double top = _scroll.get_vadjustment()->get_value();
    for (const Row& kept : _rowWidgets) {
      const Gtk::Allocation a = kept.box->get_allocation();
      if (a.get_y() + a.get_height() > top) {
        _anchor = {kept.box, a.get_y() - top};
        break;
      }
    }
  }
  const bool belowKept = !_rowWidgets.empty();
  for (std::size_t i = entries.size() - change.added; i < entries.size(); ++i) {
    Row row;
    if (!spare.empty()) {
      row = spare.front();
      spare.pop_front();
      if (belowKept) _rows.reorder_child(*row.box, -1);
    } else {
      row = buildRow();
      _rows.pack_start(*row.box, Gtk::PACK_SHRINK);
      row.box->show_all();
    }
    fill(row, entries[i]);
    _rowWidgets.push_back(row);
  }
  for (const Row& row : spare) delete row.box;
  _scroll.set_visible(!entries.empty());
  _empty.set_visible(entries.empty());
  if (!entries.empty() && !_anchor.row) stickToEnd();
}

void LogPage::stickToEnd() {
  _atEnd = true;
  _anchor = {};
  auto adj = _scroll.get_vadjustment();
  adj->set_value(adj->get_upper() - adj->get_page_size());
}

bool LogPage::wantsOlder() {
  // Until the rows last added are placed, the view's place says nothing about what is above it.
  if (_placing || _model.listed() >= _model.shownEntries().size() || !_rows.get_mapped()) return false;
  auto adj = _scroll.get_vadjustment();
  const double page = adj->get_page_size();
  return page > 0 && adj->get_value() < page / 2;
}

void LogPage::askForOlder() {
  if (_olderAsked || !wantsOlder()) return;
  _olderAsked = true;
  scope().spawn(listOlderSoon(this), "[Log] older rows");
}

async::Task<void> LogPage::listOlderSoon(LogPage* page) {
  co_await async::nextTurn();
  page->_olderAsked = false;
  page->listOlder();
}

void LogPage::listOlder() {
  if (!wantsOlder()) return;
  const auto& entries = _model.shownEntries();
  const std::size_t first = entries.size() - _model.listed();
  const std::size_t more = _model.listOlder();
  if (!_atEnd && !_rowWidgets.empty()) {
    Gtk::Widget* top = _rowWidgets.front().box;
    _anchor = {top, top->get_allocation().get_y() - _scroll.get_vadjustment()->get_value()};
  }
  std::deque<Row> older;
  for (std::size_t i = 0; i < more; ++i) {
    Row row = buildRow();
    _rows.pack_start(*row.box, Gtk::PACK_SHRINK);
    _rows.reorder_child(*row.box, static_cast<int>(i));
    row.box->show_all();
    fill(row, entries[first - more + i]);
    older.push_back(row);
  }
  _rowWidgets.insert(_rowWidgets.begin(), older.begin(), older.end());
  _placing = more > 0;
}

void LogPage::keepAnchor() {
  if (!_anchor.row) return;
  const Anchor anchor = std::exchange(_anchor, {});
  _scroll.get_vadjustment()->set_value(anchor.row->get_allocation().get_y() - anchor.offset);
}

}  // namespace client
