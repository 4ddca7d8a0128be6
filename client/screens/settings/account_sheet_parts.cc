/*
 * Creates styled, managed widgets for the account sheets. Each builder first makes sure that the
 * shared style is registered, so callers need no set-up and may call them in any order. The
 * references returned stay valid only while the container that takes the widget keeps it.
 */
#include "client/screens/settings/account_sheet_parts.h"

#include "client/components/text_wrap.h"
#include "client/models/format_money.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string accountSheetStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".account-sheet-title { font-size: " + s.px(18) + "; font-weight: 700; margin-bottom: " + s.px(16) + "; }\n";
  css += ".account-sheet-text { font-size: " + s.px(14) + "; color: " + c.onSurfaceVariant.css() +
         "; margin-bottom: " + s.px(20) + "; }\n";
  css += ".account-sheet-field { margin-bottom: " + s.px(14) + "; }\n";
  // Naming the element as well as the class makes this rule more specific than one with a single
  // class, so its margin wins over such a rule.
  css += "button.account-sheet-button { margin-top: " + s.px(6) + "; }\n";
  css += ".account-balance-box { background-color: " + c.primary.withAlpha(0.08).css() + "; border-radius: " +
         s.px(12) + "; padding: " + s.px(12) + " " + s.px(14) + "; margin-bottom: " + s.px(16) + "; }\n";
  css += ".account-balance-label { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() + "; }\n";
  css += ".account-balance-value { font-size: " + s.px(20) + "; font-weight: 700; color: " + c.onSurface.css() +
         "; margin-top: " + s.px(2) + "; }\n";
  return css;
}

// The static's initializer runs on the first call only, which makes this cheap enough to call from
// every builder.
void useAccountSheetStyle() {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("account-sheets", accountSheetStyle);
    return true;
  }();
  (void)registered;
}

}  // namespace

Gtk::Label& accountSheetTitle(const std::string& name, TextSource text) {
  useAccountSheetStyle();
  auto* title = Gtk::make_managed<Gtk::Label>();
  // Binds the text to its source instead of setting it once, so the label is created empty.
  followLocale(*title, std::move(text));
  title->set_name(name);
  title->get_style_context()->add_class("account-sheet-title");
  title->set_xalign(0);
  wrapText(*title);
  return *title;
}

Gtk::Label& accountSheetText(TextSource text) {
  useAccountSheetStyle();
  auto* label = Gtk::make_managed<Gtk::Label>();
  followLocale(*label, std::move(text));
  label->get_style_context()->add_class("account-sheet-text");
  label->set_xalign(0);
  wrapText(*label);
  return *label;
}

Gtk::Button& accountSheetButton(const std::string& name, TextSource label, const char* cssClass) {
  useAccountSheetStyle();
  auto* button = Gtk::make_managed<Gtk::Button>();
  followLocale(*button, std::move(label));
  button->set_name(name);
  // Two classes share the work: the caller's gives the look, the fixed one the spacing within a
  // sheet.
  button->get_style_context()->add_class(cssClass);
  button->get_style_context()->add_class("account-sheet-button");
  return *button;
}

// The caption follows the language, but the amount is formatted once from `balanceFen`. A changed
// balance therefore needs a new box, or a new text on the label named below.
Gtk::Box& commissionBalanceBox(const Translate& translate, int64_t balanceFen) {
  useAccountSheetStyle();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  box->get_style_context()->add_class("account-balance-box");
  auto& label = localeLabel(translate, "invite.commission_balance");
  label.get_style_context()->add_class("account-balance-label");
  label.set_xalign(0);
  auto* value = Gtk::make_managed<Gtk::Label>(formatYuan(balanceFen));
  value->set_name("sheet-commission-balance");
  value->get_style_context()->add_class("account-balance-value");
  value->set_xalign(0);
  box->pack_start(label, Gtk::PACK_SHRINK);
  box->pack_start(*value, Gtk::PACK_SHRINK);
  return *box;
}

}  // namespace client
