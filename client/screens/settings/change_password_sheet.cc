/*
 * Shows a sheet with three password fields and a submit button, and hands the typed texts to a
 * model that carries out the change. The button follows the model's submitting flag, and the sheet
 * closes itself when the model calls back. Opening it needs an overlay host for the given widget;
 * without one the caller gets a task that simply completes.
 */
#include "client/screens/settings/change_password_sheet.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/locale_texts.h"
#include "client/controllers/settings/change_password_model.h"
#include "client/screens/settings/password_field.h"
#include "client/screens/settings/settings_sheet_style.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

class ChangePasswordSheet : public AppSheet<bool> {
 public:
  // `_translate` is declared first because the model and the texts are built from it; the
  // parameter is empty after the move.
  ChangePasswordSheet(PanelClient& panel, Translate translate, Toasts toasts)
      : AppSheet<bool>("change-password", true),
        _translate(std::move(translate)),
        _model(panel, _translate, toasts, [this] { close(true); }),
        _old("settings-old-password", "", toasts),
        _new("settings-new-password", "", toasts),
        _confirm("settings-confirm-password", "", toasts),
        _texts(_translate) {
    registerSettingsSheetStyles();
    own(_model.scope());
    _texts.label(_title, "settings.change_password");
    _texts.hint(_old.entry(), "settings.old_password");
    _texts.hint(_new.entry(), "settings.new_password");
    _texts.hint(_confirm.entry(), "settings.confirm_new_password");
    _title.set_name("settings-change-password-title");
    _title.get_style_context()->add_class("settings-sheet-title");
    _title.set_xalign(0);
    wrapper().append(_title);
    for (PasswordField* field : {&_old, &_new, &_confirm}) {
      field->get_style_context()->add_class("settings-sheet-field");
      wrapper().append(*field);
    }
    _submit.set_name("settings-change-password-submit");
    _submit.get_style_context()->add_class("filled");
    _submit.get_style_context()->add_class("settings-sheet-button");
    // The fields are read at the moment of the click and passed on as typed; nothing is compared
    // here.
    _submit.signal_clicked().connect([this] { _model.submit(_old.text(), _new.text(), _confirm.text()); });
    wrapper().append(_submit);
    // The subscription's member is declared after the button, so it is destroyed before the button
    // that render touches.
    _busy = _model.submitting.listen([this](bool) { render(); });
    // The button's label depends on the language and on the busy state, so both lead to render
    // instead of a fixed text key.
    _texts.add([this] { render(); });
    wrapper().show_all();
  }

 private:
  void render() {
    const bool busy = _model.submitting.value();
    _submit.set_label(_translate(busy ? "settings.submitting" : "settings.confirm_change"));
    // Disabled while a change is under way, so a second click cannot submit again.
    _submit.set_sensitive(!busy);
  }

  Translate _translate;
  ChangePasswordModel _model;
  Gtk::Label _title;
  PasswordField _old, _new, _confirm;
  Gtk::Button _submit;
  Observable<bool>::Subscription _busy;
  LocaleTexts _texts;
};

// Takes the sheet by value, so the coroutine holds it until it is handed to the host. The sheet's
// own answer is dropped.
async::Task<void> presentPasswordSheet(ui::OverlayHost* host, std::unique_ptr<ChangePasswordSheet> sheet) {
  co_await host->showSheet(std::move(sheet));
}

// Gives the caller a real task to await, with no special case for a missing host.
async::Task<void> nothing() { co_return; }

}  // namespace

async::Task<void> showChangePasswordSheet(Gtk::Widget& context, PanelClient& panel, Translate translate,
                                          Toasts toasts) {
  ui::OverlayHost* host = ui::OverlayHost::of(context);
  if (!host) return nothing();
  return presentPasswordSheet(host, std::make_unique<ChangePasswordSheet>(panel, std::move(translate), toasts));
}

}  // namespace client
