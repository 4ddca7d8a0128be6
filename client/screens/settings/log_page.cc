#include "client/screens/settings/log_page.h"

#include <gtkmm/clipboard.h>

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

LogPage::LogPage(Translate translate)
    : ui::Page("log"), _translate(std::move(translate)), _model(_translate), _bar(_translate("settings.debug_log"), [this] { closeIfTop(); }) {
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
  _model.setOnChanged([this] { render(); });
  refresh();
}

void LogPage::refresh() { _model.refresh(); }

void LogPage::copyAll() {
  if (auto text = _model.copyAll()) Gtk::Clipboard::get()->set_text(*text);
}

void LogPage::clearAll() { _model.clearAll(); }

Gtk::Widget& LogPage::buildEntry(const LogEntry& entry) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  row->get_style_context()->add_class("log-row");
  auto* time = Gtk::make_managed<Gtk::Label>(entry.timeStr() + " ");
  time->get_style_context()->add_class("log-time");
  auto* level = Gtk::make_managed<Gtk::Label>(std::string(levelLetter(entry.level)) + " ");
  level->get_style_context()->add_class("log-level");
  level->get_style_context()->add_class(levelClass(entry.level));
  auto* message = Gtk::make_managed<Gtk::Label>(entry.message);
  message->get_style_context()->add_class("log-message");
  message->set_xalign(0);
  message->set_line_wrap(true);
  message->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  message->set_max_width_chars(1);
  message->set_hexpand(true);
  message->set_selectable(true);
  for (Gtk::Label* l : {time, level, message}) l->set_valign(Gtk::ALIGN_START);
  row->pack_start(*time, Gtk::PACK_SHRINK);
  row->pack_start(*level, Gtk::PACK_SHRINK);
  row->pack_start(*message, Gtk::PACK_EXPAND_WIDGET);
  return *row;
}

void LogPage::render() {
  // Deleting a row takes it out of the list.
  for (auto* child : _rows.get_children()) delete child;
  const auto& entries = _model.shownEntries();
  for (const auto& e : entries) _rows.pack_start(buildEntry(e), Gtk::PACK_SHRINK);
  _rows.show_all();
  _scroll.set_visible(!entries.empty());
  _empty.set_visible(entries.empty());
  if (entries.empty()) return;
  // After the next frame, once the rows have their heights: the newest at the bottom, in view.
  _scroll.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    auto adj = _scroll.get_vadjustment();
    adj->set_value(adj->get_upper() - adj->get_page_size());
    return false;
  });
}

}  // namespace client
