/*
 * Builds the row at the top of a page: a back button, a title that takes the spare width, and a
 * box at the right end that fills up as action buttons are added. The constructor wires and packs
 * the fixed parts once; addAction may be called later, any number of times. Both kinds of button
 * hold their callback by value and accept an empty one, in which case a tap does nothing.
 */
#include "client/components/page_title_bar.h"

#include "client/components/key_control.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/page.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string barStyle(const ui::StyleContext& s) {
  std::string css;
  css += ".page-title-bar { min-height: " + s.px(56) + "; padding: 0 " + s.px(4) + "; }\n";
  css += ".page-title-bar .page-title { font-size: " + s.px(17) + "; font-weight: 600; color: " +
         s.scheme.onSurface.css() + "; }\n";
  css += ".page-title-bar button { min-width: " + s.px(40) + "; min-height: " + s.px(40) + "; color: " +
         s.scheme.onSurface.css() + "; }\n";
  return css;
}

}  // namespace

PageTitleBar::PageTitleBar(const std::string& title, std::function<void()> onBack)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
  // The static initialiser runs for the first bar only, so the style is registered once however
  // many pages open.
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("page-title-bar", barStyle);
    return true;
  }();
  (void)registered;
  get_style_context()->add_class("page-title-bar");
  set_name("page-title-bar");
  _back.set_name("page-back");
  _back.set_relief(Gtk::RELIEF_NONE);
  _back.set_image_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_BUTTON);
  _back.set_valign(Gtk::ALIGN_CENTER);
  ui::markBackControl(_back);
  // Passed as a function, not a finished string, so the text can be looked up again.
  nameInLanguage(_back, [] { return l10n::tr("common.back"); });
  _back.signal_clicked().connect([onBack = std::move(onBack)] {
    // The page may go with this tap: call a copy.
    auto fn = onBack;
    if (fn) fn();
  });
  _title.set_name("page-title");
  _title.get_style_context()->add_class("page-title");
  _title.set_text(title);
  _title.set_xalign(0);
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  // A long title (a ticket's subject) asks for no more than the bar has: the window cannot be
  // resized and takes its content's natural width.
  _title.set_max_width_chars(1);
  _actions.set_valign(Gtk::ALIGN_CENTER);
  pack_start(_back, Gtk::PACK_SHRINK);
  pack_start(_title, Gtk::PACK_EXPAND_WIDGET);
  pack_end(_actions, Gtk::PACK_SHRINK);
  show_all();
}

// The button is managed, so its container deletes it; the returned reference is good only while
// the button lives.
Gtk::Button& PageTitleBar::addAction(const std::string& name, const std::string& iconName,
                                     const std::string& tooltip, std::function<void()> onTap) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_name(name);
  button->set_relief(Gtk::RELIEF_NONE);
  button->set_image_from_icon_name(iconName, Gtk::ICON_SIZE_BUTTON);
  button->set_tooltip_text(tooltip);
  setAccessibleName(*button, tooltip);
  button->signal_clicked().connect([onTap = std::move(onTap)] {
    auto fn = onTap;
    if (fn) fn();
  });
  _actions.pack_start(*button, Gtk::PACK_SHRINK);
  // The constructor's show_all has already run, so a button added later has to be shown by itself.
  button->show();
  return *button;
}

}  // namespace client
