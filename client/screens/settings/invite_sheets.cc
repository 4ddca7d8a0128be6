// The transfer and payout sheets of the invitation page.
#include <gtkmm/label.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/ios_style_input.h"
#include "client/components/pressable.h"
#include "client/screens/settings/account_sheet_parts.h"
#include "client/screens/settings/invite_page.h"

namespace client {
namespace {

// The button and the keyboard's done action both end in submit(), which hands the raw text of the
// field to the model. The model gets a callback that closes the sheet with true, and its changes
// come back through render().
class TransferSheet : public AppSheet<bool> {
 public:
  TransferSheet(PanelClient& panel, Translate translate, Toasts toasts, int64_t balance, std::function<void()> onDone)
      : AppSheet<bool>("transfer", true),
        _translate(std::move(translate)),
        _model(panel, _translate, toasts, balance, [this] { close(true); }, std::move(onDone)),
        _amount("transfer-amount", "", toasts, numberField()),
        _confirm(accountSheetButton("transfer-confirm", keyText(_translate, "common.confirm"))) {
    own(_model.scope());
    followLocale(_amount.entry(), _translate, "invite.transfer_amount", TextSlot::placeholder);
    _amount.get_style_context()->add_class("account-sheet-field");
    wrapper().append(accountSheetTitle("transfer-title", keyText(_translate, "invite.transfer")));
    wrapper().append(commissionBalanceBox(_translate, _model.balance));
    wrapper().append(_amount);
    wrapper().append(_confirm);
    _confirm.signal_clicked().connect([this] { submit(); });
    _model.setOnChanged([this] { render(); });
    render();
    wrapper().show_all();
  }
  // Detaching here, before any member is destroyed, keeps a late change from calling render() on a
  // half-destroyed sheet.
  ~TransferSheet() override { _model.setOnChanged(nullptr); }

 private:
  // Runs in the initialiser list before `_amount` exists, so it may capture `this` for later but
  // must not touch the field itself.
  IosStyleInput::Options numberField() {
    IosStyleInput::Options options;
    options.keyboard = IosStyleInput::Keyboard::number;
    options.action = IosStyleInput::Action::done;
    options.onSubmitted = [this](const std::string&) { submit(); };
    return options;
  }
  void submit() { _model.submit(_amount.text()); }
  void render() {
    followLocale(_confirm, _translate, _model.submitting ? "common.loading" : "common.confirm");
    _confirm.set_sensitive(!_model.submitting);
  }

  // The order of these members matters: `_model` and `_confirm` are initialised from `_translate`,
  // as the constructor's own `translate` has been moved from by then.
  Translate _translate;
  TransferSheetModel _model;
  IosStyleInput _amount;
  Gtk::Button& _confirm;
};

// Works like TransferSheet, with a payout method to pick as well. The choice is kept in
// `_model.selected`, and the sheet holds just the row widgets needed to show it.
class WithdrawSheet : public AppSheet<bool> {
 public:
  WithdrawSheet(PanelClient& panel, Translate translate, Toasts toasts, std::vector<std::string> methods, int64_t balance,
                std::function<void()> onDone)
      : AppSheet<bool>("withdraw", true),
        _translate(std::move(translate)),
        _model(panel, _translate, toasts, std::move(methods), balance, [this] { close(true); }, std::move(onDone)),
        _account("withdraw-account", "", toasts),
        _confirm(accountSheetButton("withdraw-confirm", keyText(_translate, "invite.confirm_withdraw"))) {
    own(_model.scope());
    followLocale(_account.entry(), _translate, "invite.enter_withdraw_account", TextSlot::placeholder);
    wrapper().append(accountSheetTitle("withdraw-title", keyText(_translate, "invite.withdraw")));
    wrapper().append(commissionBalanceBox(_translate, _model.balance));
    auto& label = localeLabel(_translate, "invite.withdraw");
    label.get_style_context()->add_class("invite-method-label");
    label.set_xalign(0);
    wrapper().append(label);
    // One row per method, in the order given; with an empty list the account field follows the
    // label directly.
    for (std::size_t i = 0; i < _model.methods.size(); ++i) {
      const std::string method = _model.methods[i];
      auto* text = Gtk::make_managed<Gtk::Label>(method);
      text->set_xalign(0);
      text->set_ellipsize(Pango::ELLIPSIZE_END);
      auto* row = Gtk::make_managed<Gtk::Box>();
      row->get_style_context()->add_class("invite-method");
      row->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
      // The handler owns a copy of the method name and calls render() itself, so the mark moves
      // without waiting for the model to report a change.
      auto* tap = Gtk::make_managed<Pressable>([this, method] {
        _model.selected = method;
        render();
      });
      tap->set_name("withdraw-method-" + std::to_string(i));
      tap->add(*row);
      // `_rows[i]` must stay the row of `_model.methods[i]`, since render() pairs them by index.
      _rows.push_back(row);
      wrapper().append(*tap);
    }
    _account.get_style_context()->add_class("account-sheet-field");
    wrapper().append(_account);
    wrapper().append(_confirm);
    _confirm.signal_clicked().connect([this] { _model.submit(_account.text()); });
    _model.setOnChanged([this] { render(); });
    render();
    wrapper().show_all();
  }
  ~WithdrawSheet() override { _model.setOnChanged(nullptr); }

 private:
  // Rows are matched by name: with methods {"A", "B"} and "B" selected, row 0 loses the class and
  // row 1 gains it. Two equal names would both be marked, and a selection that matches none marks
  // no row.
  void render() {
    for (std::size_t i = 0; i < _rows.size(); ++i) {
      auto style = _rows[i]->get_style_context();
      if (_model.selected == _model.methods[i]) style->add_class("selected");
      else style->remove_class("selected");
    }
    followLocale(_confirm, _translate, _model.submitting ? "settings.submitting" : "invite.confirm_withdraw");
    _confirm.set_sensitive(!_model.submitting);
  }

  Translate _translate;
  WithdrawSheetModel _model;
  std::vector<Gtk::Box*> _rows;
  IosStyleInput _account;
  Gtk::Button& _confirm;
};

// The sheet is taken by value so that the coroutine frame owns it until showSheet() takes it over.
// Whatever the await yields is dropped; callers learn of success through `onDone`.
template <class S>
async::Task<void> presentInviteSheet(ui::OverlayHost* host, std::unique_ptr<S> sheet) {
  co_await host->showSheet(std::move(sheet));
}

// A task that does nothing, for callers that are plain functions and must still return one.
async::Task<void> noInviteSheet() { co_return; }

}  // namespace

// This is not a coroutine: the host is looked up and the sheet built during the call, so the task
// itself does not use `context`. Without a host no sheet is built and `onDone` is never called.
async::Task<void> showTransferSheet(Gtk::Widget& context, PanelClient& panel, Translate translate, Toasts toasts,
                                    int64_t balance,
                                    std::function<void()> onDone) {
  ui::OverlayHost* host = ui::OverlayHost::of(context);
  if (!host) return noInviteSheet();
  return presentInviteSheet(host,
                            std::make_unique<TransferSheet>(panel, std::move(translate), toasts, balance, std::move(onDone)));
}

async::Task<void> showWithdrawSheet(Gtk::Widget& context, PanelClient& panel, Translate translate, Toasts toasts,
                                    std::vector<std::string> methods, int64_t balance, std::function<void()> onDone) {
  ui::OverlayHost* host = ui::OverlayHost::of(context);
  if (!host) return noInviteSheet();
  return presentInviteSheet(host, std::make_unique<WithdrawSheet>(panel, std::move(translate), toasts, std::move(methods),
                                                                  balance, std::move(onDone)));
}

}  // namespace client
