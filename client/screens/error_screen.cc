/*
 * Builds a single scrolling column whose texts are translated once, in the constructor, so an open
 * page keeps its language. The buttons lead to the caller's actions, with defaults filled in for
 * closing and log export. Styling comes from a registered style sheet, while the icon size and the
 * column spacing are widget properties and are set again by applyScale() on each theme change.
 */
#include "client/screens/error_screen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <gtkmm/clipboard.h>

#include "client/components/text_wrap.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// The ids are the widget names given in the constructor, so a renamed widget loses its rule unless
// both change.
std::string errorStyle(const ui::StyleContext& s) {
  // A faint box that reads on either background: white over dark, black over light.
  std::string faint = s.scheme.dark() ? "rgba(255,255,255,0.05)" : "rgba(0,0,0,0.03)";
  std::string css;
  css += "#error-column { padding: " + s.px(24) + "; }\n";
  css += "#error-title { font-size: " + s.px(20) + "; font-weight: bold; margin-top: " +
         s.px(16) + "; }\n";
  css += "#error-message { font-size: " + s.px(14) + "; margin-top: " + s.px(8) + "; }\n";
  css += "#error-tips { background-color: " + faint + "; border-radius: " + s.px(12) +
         "; padding: " + s.px(16) + "; margin: " + s.px(24) + " 0; }\n";
  css += "#error-tips-heading { font-size: " + s.px(13) + "; font-weight: 600; margin-bottom: " +
         s.px(8) + "; }\n";
  css += ".error-tip { font-size: " + s.px(12) + "; margin-top: " + s.px(4) + "; }\n";
  css += "#error-retry, #error-copy-log, #error-close { min-height: " + s.px(48) + "; }\n";
  css += "#error-retry label { font-size: " + s.px(16) + "; }\n";
  return css;
}

// The label is managed: the caller must put it into a container, which then owns it.
Gtk::Label* makeLabel(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  wrapText(*label);
  label->set_xalign(0);
  return label;
}

void defaultCloseApp() {
  // _Exit() runs no atexit handlers or static destructors and need not flush stdio, so buffered
  // output is written out first.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

ErrorScreen::ErrorScreen(std::string message, Actions actions, Translate translate, Toasts toasts)
    : ui::Page("error"), _actions(std::move(actions)), _translate(std::move(translate)), _toasts(toasts) {
  ui::Theme::instance().registerStyle("error-screen", errorStyle);
  // With these defaults the click handlers and copyLog() can call both without a check; calling an
  // empty std::function would throw. retry gets no default and is tested at the click instead.
  if (!_actions.closeApp) _actions.closeApp = defaultCloseApp;
  if (!_actions.exportLog) _actions.exportLog = [] { return std::optional<std::string>(); };
  // Refers to the member, since the parameter was moved from in the initializer list.
  auto& tr = _translate;

  _root.set_name("error-screen");
  _root.get_style_context()->add_class("app-page");
  // With no sideways scrolling the labels have to wrap to the window's width, and a column that is
  // too tall scrolls vertically.
  _root.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);

  _column.set_name("error-column");
  _column.set_valign(Gtk::ALIGN_CENTER);

  _icon.set_name("error-icon");
  _icon.set_from_icon_name("network-wireless-offline-symbolic", Gtk::ICON_SIZE_DIALOG);
  _icon.get_style_context()->add_class("error-text");
  _title.set_name("error-title");
  _title.set_text(tr("error_page.title"));
  wrapText(_title);
  _title.set_justify(Gtk::JUSTIFY_CENTER);
  _message.set_name("error-message");
  _message.set_text(message);
  wrapText(_message);
  _message.set_justify(Gtk::JUSTIFY_CENTER);
  _message.get_style_context()->add_class("subdued");

  _tips.set_name("error-tips");
  auto* heading = makeLabel(tr("error_page.try_following"));
  heading->set_name("error-tips-heading");
  _tips.pack_start(*heading, Gtk::PACK_SHRINK);
  for (const char* key : {"error_page.tip_wifi", "error_page.tip_browser", "error_page.tip_vpn"}) {
    auto* tip = makeLabel("• " + tr(key));
    tip->get_style_context()->add_class("error-tip");
    _tips.pack_start(*tip, Gtk::PACK_SHRINK);
  }

  auto button = [](Gtk::Button& b, const char* name, const std::string& text, const char* cls) {
    b.set_name(name);
    b.set_label(text);
    b.get_style_context()->add_class(cls);
    b.set_hexpand(true);
  };
  button(_retry, "error-retry", tr("common.retry"), "filled");
  button(_copyLog, "error-copy-log", tr("error_page.copy_log"), "outlined");
  button(_close, "error-close", tr("error_page.close_app"), "filled-error");
  _retry.signal_clicked().connect([this] {
    if (_actions.retry) _actions.retry();
  });
  _copyLog.signal_clicked().connect([this] { copyLog(); });
  _close.signal_clicked().connect([this] { _actions.closeApp(); });

  _column.pack_start(_icon, Gtk::PACK_SHRINK);
  _column.pack_start(_title, Gtk::PACK_SHRINK);
  _column.pack_start(_message, Gtk::PACK_SHRINK);
  _column.pack_start(_tips, Gtk::PACK_SHRINK);
  _column.pack_start(_retry, Gtk::PACK_SHRINK);
  _column.pack_start(_copyLog, Gtk::PACK_SHRINK);
  _column.pack_start(_close, Gtk::PACK_SHRINK);
  _root.add(_column);
  _root.show_all();

  // The signal reports only later changes, so the current scale is applied once by hand.
  applyScale();
  _themeChanged = ui::Theme::instance().signalChanged().connect([this] { applyScale(); });
}

ErrorScreen::~ErrorScreen() = default;

// Rounds to the nearest pixel rather than cutting off: at scale 1.3 the icon is 72.8, so 73, and
// the spacing 15.6, so 16.
void ErrorScreen::applyScale() {
  double f = ui::Theme::instance().scale();
  _icon.set_pixel_size(static_cast<int>(std::lround(56 * f)));
  _column.set_spacing(static_cast<int>(std::lround(12 * f)));
}

// No value means there is nothing to export: the clipboard keeps its content and the user is told.
// A value that is an empty string still counts as a log and is copied.
void ErrorScreen::copyLog() {
  std::optional<std::string> text = _actions.exportLog();
  if (!text) {
    _toasts.info(_translate("error_page.no_log"));
    return;
  }
  Gtk::Clipboard::get()->set_text(*text);
  _toasts.success(_translate("error_page.log_copied"));
}

}  // namespace client
