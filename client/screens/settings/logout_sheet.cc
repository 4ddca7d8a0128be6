/*
 * Asks the user to confirm signing out and turns the outcome into a plain bool.
 * confirmLogoutSheet() passes build() to the sheet as its filler, and the two buttons close the
 * sheet with the answer that the coroutine awaits.
 */
#include "client/screens/settings/logout_sheet.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/locale_texts.h"
#include "client/components/text_wrap.h"
#include "client/screens/settings/settings_sheet_style.h"

namespace client {
namespace {

void build(AppSheet<bool>& sheet, const Translate& t) {
  registerSettingsSheetStyles();
  // Texts are registered by key with an object tied to the wrapper, and the buttons take theirs
  // through a setter.
  LocaleTexts& texts = LocaleTexts::heldBy(sheet.wrapper(), t);
  auto* title = &texts.label(*Gtk::make_managed<Gtk::Label>(), "auth.logout");
  title->set_name("settings-logout-title");
  title->get_style_context()->add_class("settings-sheet-title");
  title->set_xalign(0);
  auto* text = &texts.label(*Gtk::make_managed<Gtk::Label>(), "settings.logout_desc");
  text->get_style_context()->add_class("settings-sheet-text");
  text->set_xalign(0);
  wrapText(*text);
  auto* confirm = Gtk::make_managed<Gtk::Button>();
  texts.add("settings.confirm_logout", [confirm](const std::string& label) { confirm->set_label(label); });
  confirm->set_name("settings-logout-confirm");
  confirm->get_style_context()->add_class("filled-error");
  confirm->signal_clicked().connect([&sheet] { sheet.close(true); });
  auto* cancel = Gtk::make_managed<Gtk::Button>();
  texts.add("common.cancel", [cancel](const std::string& label) { cancel->set_label(label); });
  cancel->set_name("settings-logout-cancel");
  cancel->get_style_context()->add_class("outlined");
  cancel->get_style_context()->add_class("settings-sheet-button");
  cancel->signal_clicked().connect([&sheet] { sheet.close(false); });
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{title, text, confirm, cancel}) sheet.wrapper().append(*w);
  sheet.wrapper().show_all();
  // Enter on the sheet as it opens keeps the user signed in.
  sheet.setFirstFocus(*cancel);
}

}  // namespace

async::Task<bool> confirmLogoutSheet(Gtk::Widget& context, Translate translate) {
  // The filler holds its own copy of `translate`, and as a local of the coroutine it stays alive
  // through the await below.
  std::function<void(AppSheet<bool>&)> fill = [translate](AppSheet<bool>& sheet) { build(sheet, translate); };
  async::Task<std::optional<bool>> asked = showAppBottomSheet<bool>(context, fill, false, "logout");
  std::optional<bool> answer = co_await std::move(asked);
  // A sheet closed without an answer gives nullopt, which counts as false, so just the confirm
  // button can yield true.
  co_return answer.value_or(false);
}

}  // namespace client
