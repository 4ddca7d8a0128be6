/*
 * Shows a sheet with a code field and a button, and passes the typed code to a model for
 * redeeming. Enter and the button share submit(), which ignores a call while a request is running.
 * The model reports changes to render(), which sets the button's text and whether it can be
 * pressed, and it closes the sheet through a callback. The opening function finds the overlay host
 * and gives it the sheet inside a task on the purchases scope.
 */
#include "client/screens/settings/redeem_sheet.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/ios_style_input.h"
#include "client/components/locale_text.h"
#include "client/components/text_wrap.h"
#include "client/controllers/account/redeem_sheet_model.h"
#include "client/controllers/purchase/order_payment.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string redeemStyle(const ui::StyleContext& s) {
  std::string css;
  css += ".redeem-title { font-size: " + s.px(18) + "; font-weight: 700; color: " + s.scheme.onSurface.css() + "; }\n";
  css += ".redeem-subtitle { font-size: " + s.px(13) + "; color: " + s.scheme.onSurfaceVariant.css() +
         "; margin: " + s.px(6) + " 0 " + s.px(18) + " 0; }\n";
  css += "button.redeem-submit { margin-top: " + s.px(16) + "; min-height: " + s.px(48) + "; }\n";
  return css;
}

class RedeemSheet : public AppSheet<bool> {
 public:
  // The parameter `translate` is already moved from when the model is built, so the model gets the
  // member _translate, which is declared ahead of it. The close and submit lambdas hold `this` and
  // are meant for use after construction.
  RedeemSheet(PanelClient& panel, Translate translate, Toasts toasts, std::function<void()> onDone)
      : AppSheet<bool>("redeem", true),
        _translate(std::move(translate)),
        _model(
            panel, _translate, toasts, [this] { close(true); }, std::move(onDone)),
        _code("redeem-code", "", toasts,
              IosStyleInput::Options{false, IosStyleInput::Action::done, IosStyleInput::Keyboard::text,
                                     [this](const std::string& text) { submit(text); }}) {
    // The initializer of a function-local static runs once per process, so opening the sheet again
    // does not register the style a second time. The cast to void only quiets the warning about an
    // unused variable.
    static const bool registered = [] {
      ui::Theme::instance().registerStyle("redeem-sheet", redeemStyle);
      return true;
    }();
    (void)registered;
    own(_model.scope());
    followLocale(_code.entry(), _translate, "redeem.code_hint", TextSlot::placeholder);
    followLocale(_title, _translate, "redeem.title");
    _title.set_name("redeem-title");
    _title.get_style_context()->add_class("redeem-title");
    _title.set_xalign(0);
    followLocale(_subtitle, _translate, "redeem.subtitle");
    _subtitle.get_style_context()->add_class("redeem-subtitle");
    _subtitle.set_xalign(0);
    wrapText(_subtitle);
    _submit.set_name("redeem-submit");
    _submit.get_style_context()->add_class("filled");
    _submit.get_style_context()->add_class("redeem-submit");
    _submit.signal_clicked().connect([this] { submit(_code.text()); });
    wrapper().append(_title);
    wrapper().append(_subtitle);
    wrapper().append(_code);
    wrapper().append(_submit);
    _model.setOnChanged([this] { render(); });
    render();
    wrapper().show_all();
  }

 private:
  void submit(const std::string& text) {
    if (!_model.submitting) _model.submit(text);
  }
  void render() {
    // The state selects a text key and not a finished string, so the button's label can follow the
    // language during a request as well.
    followLocale(_submit, _translate, _model.submitting ? "redeem.submitting" : "redeem.submit");
    _submit.set_sensitive(!_model.submitting);
  }

  Translate _translate;
  RedeemSheetModel _model;
  Gtk::Label _title, _subtitle;
  IosStyleInput _code;
  Gtk::Button _submit;
};

// The sheet is taken by value, so the coroutine's frame owns it until it is moved to the host.
// This holds even if the body starts running later than the call.
async::Task<void> presentRedeemSheet(ui::OverlayHost* host, std::unique_ptr<RedeemSheet> sheet) {
  co_await host->showSheet(std::move(sheet));
}

}  // namespace

void showRedeemSheet(Gtk::Widget& context, PanelClient& panel, Translate translate, Toasts toasts,
                     std::function<void()> onDone) {
  ui::OverlayHost* host = ui::OverlayHost::of(context);
  // Without an overlay host above `context` nothing is shown, and `onDone` is dropped without
  // being called.
  if (!host) return;
  // The sheet outlives the screen that opened it, so what waits for it belongs to no page.
  auto sheet = std::make_unique<RedeemSheet>(panel, std::move(translate), toasts, std::move(onDone));
  panel.purchases().scope().spawn(presentRedeemSheet(host, std::move(sheet)), "gift-card sheet");
}

}  // namespace client
