/*
 * Draws the invitation page: the commission balance with its two buttons, four figures, the
 * invitation codes and the commission records. The figures live in _model; each render passes its
 * loading and error state to _body and, when neither holds, appends freshly built cards filled
 * from the model. Clicks either go straight to the model or start a transfer or withdrawal sheet
 * in the page's scope, with a callback that informs the model. The look comes from one style sheet
 * registered with the theme, whose class names the builders attach to their widgets.
 */
#include "client/screens/settings/invite_page.h"

#include <gtkmm/button.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "client/components/app_card.h"
#include "client/components/scaled_icon.h"
#include "client/components/text_wrap.h"
#include "client/models/format_money.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// Produces the CSS text from the current style context: lengths go through s.px and nearly all
// colours come from the scheme, so nothing here may be cached between calls with different
// contexts.
std::string inviteStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  // The scheme's own colours are not used for earned amounts: a dark scheme gets the lighter green
  // and a light one the deeper green, to stand out from the background.
  const ui::Color green = ui::Color::fromArgb(c.dark() ? 0xFF81C784 : 0xFF43A047);
  std::string css;
  css += ".invite-label { font-size: " + s.px(13) + "; color: " + c.onSurfaceVariant.css() + "; }\n";
  // The tnum feature gives all digits the same width, so an amount does not shift sideways when
  // its digits change.
  css += ".invite-balance { font-size: " + s.px(30) + "; font-weight: 700; color: " + c.onSurface.css() + "; margin: " +
         s.px(6) + " 0 " + s.px(14) + " 0; font-feature-settings: \"tnum\"; }\n";
  css += ".invite-balance-card button { padding: 0 " + s.px(8) + "; }\n";
  css += ".invite-stats { margin-top: " + s.px(12) + "; }\n";
  css += ".invite-stat-value { font-size: " + s.px(18) + "; font-weight: 700; color: " + c.onSurface.css() +
         "; font-feature-settings: \"tnum\"; }\n";
  css += ".invite-stat-label { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() + "; margin-top: " +
         s.px(4) + "; }\n";
  css += ".invite-codes { margin-top: " + s.px(12) + "; }\n";
  css += ".invite-section-title { font-size: " + s.px(15) + "; font-weight: 600; color: " + c.onSurface.css() + "; }\n";
  css += "button.invite-generate { background: none; border: none; box-shadow: none; min-height: " + s.px(28) +
         "; padding: 0 " + s.px(8) + "; font-size: " + s.px(13) + "; color: " + c.primary.css() + "; }\n";
  // The label inside a button is a CSS node of its own, which a theme rule for labels could
  // colour; inherit makes it follow the button's primary colour.
  css += "button.invite-generate label { color: inherit; }\n";
  css += ".invite-hint { font-size: " + s.px(13) + "; color: " + c.onSurfaceVariant.css() + "; margin-top: " + s.px(8) +
         "; }\n";
  css += ".invite-code-row { margin-top: " + s.px(6) + "; }\n";
  css += ".invite-code { font-size: " + s.px(16) + "; font-weight: 600; color: " + c.onSurface.css() +
         "; font-feature-settings: \"tnum\"; letter-spacing: " + s.px(0.5) + "; }\n";
  css += "button.invite-copy { background: none; border: none; box-shadow: none; color: " + c.primary.css() +
         "; min-width: " + s.px(36) + "; min-height: " + s.px(36) + "; padding: 0; }\n";
  css += ".invite-detail-heading { font-size: " + s.px(15) + "; font-weight: 600; color: " + c.onSurface.css() +
         "; margin: " + s.px(20) + " " + s.px(4) + " " + s.px(8) + " " + s.px(4) + "; }\n";
  css += ".invite-detail { margin-bottom: " + s.px(8) + "; }\n";
  css += ".invite-detail-time { font-size: " + s.px(13) + "; color: " + c.onSurfaceVariant.css() +
         "; font-feature-settings: \"tnum\"; }\n";
  css += ".invite-detail-amount { font-size: " + s.px(15) + "; font-weight: 600; color: " + green.css() +
         "; font-feature-settings: \"tnum\"; }\n";
  // The transparent border reserves its width in advance. The selected rule below changes only its
  // colour, so choosing a method does not move the neighbouring ones by a border's width.
  css += ".invite-method { background-color: " + c.primary.withAlpha(0.08).css() + "; border: " + s.px(1) +
         " solid transparent; border-radius: " + s.px(10) + "; padding: " + s.px(12) + " " + s.px(14) +
         "; margin-bottom: " + s.px(8) + "; color: " + c.onSurface.css() + "; transition: all 150ms ease-out; }\n";
  css += ".invite-method.selected { background-color: " + c.primary.css() + "; border-color: " + c.primary.css() +
         "; color: #ffffff; font-weight: 600; }\n";
  css += ".invite-method-label { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() + "; margin: 0 " +
         s.px(2) + " " + s.px(8) + " " + s.px(2) + "; }\n";
  return css;
}

// The static's initialiser runs on the first call only, so opening the page again does not
// register the sheet a second time.
void useInviteStyle() {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("invite-page", inviteStyle);
    return true;
  }();
  (void)registered;
}

// The label is managed, so the container it is packed into owns it and callers keep only a
// reference. xalign 0 puts the text at the left edge and 1 at the right.
Gtk::Label& inviteLabel(const std::string& text, const char* cssClass, double xalign = 0) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->get_style_context()->add_class(cssClass);
  label->set_xalign(xalign);
  return *label;
}

}  // namespace

// The lambdas handed to the base use _model, which is constructed after the base, so they must not
// run before the constructor body. The model gets the clipboard as a plain function and needs no
// GTK call of its own to copy. begin comes last, when the model, its scope and the styles are all
// in place.
InvitePage::InvitePage(PanelClient& panel, Translate translate, Toasts toasts)
    : PanelListPage("invite", "invite", std::move(translate), "invite.title", "", [this] { return _model.load(); },
                    [this] { _model.open(); }),
      _panel(panel),
      _toasts(toasts),
      _model(_panel, _translate, _toasts, [](const std::string& text) { Gtk::Clipboard::get()->set_text(text); }) {
  own(_model.scope());
  useInviteStyle();
  begin(_model);
}

// Cleared before the members are destroyed, so that a late change in the model cannot call back
// into a page that is being taken apart.
InvitePage::~InvitePage() {
  _model.setOnChanged(nullptr);
}

// While loading or after an error only _body's own display is wanted, so no card is built from
// figures that may not be there. Each builder appends to the same column, so the order of these
// calls is the order on screen. The final show_all is needed because new GTK widgets start hidden.
void InvitePage::render() {
  _body.show(_model.loading, _model.error, false);
  if (_model.loading || _model.error) return;
  buildBalanceCard();
  buildStatGrid();
  buildCodeSection();
  buildDetails();
  _body.cards().show_all();
}

void InvitePage::buildBalanceCard() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->pack_start(inviteLabel(_translate("invite.commission_balance"), "invite-label"), Gtk::PACK_SHRINK);
  auto& balance = inviteLabel(formatYuan(_model.stats().balance), "invite-balance");
  balance.set_name("invite-balance");
  column->pack_start(balance, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  // Equal widths keep one long label from squeezing the other button.
  buttons->set_homogeneous(true);
  // Long translations shorten rather than widen the window.
  auto button = [](const std::string& text) {
    auto* b = Gtk::make_managed<Gtk::Button>();
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    b->add(*label);
    return b;
  };
  auto* transfer = button(_translate("invite.transfer"));
  transfer->set_name("invite-transfer");
  transfer->get_style_context()->add_class("outlined");
  transfer->signal_clicked().connect([this] { showTransferSheet(); });
  auto* withdraw = button(_translate("invite.withdraw"));
  withdraw->set_name("invite-withdraw");
  withdraw->get_style_context()->add_class("filled");
  withdraw->signal_clicked().connect([this] { showWithdrawSheet(); });
  buttons->pack_start(*transfer, Gtk::PACK_EXPAND_WIDGET);
  buttons->pack_start(*withdraw, Gtk::PACK_EXPAND_WIDGET);
  column->pack_start(*buttons, Gtk::PACK_SHRINK);
  auto* card = Gtk::make_managed<AppCard>(20);
  card->set_name("invite-balance-card");
  card->get_style_context()->add_class("invite-balance-card");
  card->setChild(*column);
  _body.cards().pack_start(*card, Gtk::PACK_SHRINK);
}

void InvitePage::buildStatGrid() {
  // One copy serves the four cells, so they all show the same state of the model.
  const InviteStats s = _model.stats();
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->get_style_context()->add_class("invite-stats");
  grid->set_column_homogeneous(true);
  grid->set_column_spacing(12);
  grid->set_row_spacing(12);
  // Only the two sums pass through formatYuan; the user count and the rate are shown as the
  // model's ready text.
  struct Cell {
    const char* name;
    std::string value;
    const char* key;
  } cells[] = {
      {"invite-stat-total", formatYuan(s.totalCommission), "invite.total_commission"},
      {"invite-stat-confirming", formatYuan(s.confirming), "invite.confirming"},
      {"invite-stat-users", s.invitedUsers, "invite.invited_users"},
      {"invite-stat-rate", s.rate, "invite.commission_rate"},
  };
  // The bound has to match the number of cells. They fill two columns row by row: cell 2 lands in
  // column 0 of row 1, and cell 3 in column 1 of that row.
  for (int i = 0; i < 4; ++i) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    auto& value = inviteLabel(cells[i].value, "invite-stat-value");
    value.set_name(cells[i].name);
    value.set_ellipsize(Pango::ELLIPSIZE_END);
    auto& label = inviteLabel(_translate(cells[i].key), "invite-stat-label");
    label.set_ellipsize(Pango::ELLIPSIZE_END);
    column->pack_start(value, Gtk::PACK_SHRINK);
    column->pack_start(label, Gtk::PACK_SHRINK);
    auto* card = Gtk::make_managed<AppCard>(14);
    card->setChild(*column);
    grid->attach(*card, i % 2, i / 2);
  }
  _body.cards().pack_start(*grid, Gtk::PACK_SHRINK);
}

void InvitePage::buildCodeSection() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  header->pack_start(inviteLabel(_translate("invite.invite_code"), "invite-section-title"), Gtk::PACK_EXPAND_WIDGET);
  auto* generate = Gtk::make_managed<Gtk::Button>();
  generate->set_name("invite-generate");
  generate->get_style_context()->add_class("invite-generate");
  // The button is made anew on each render, so its face follows the model's flag: a spinner takes
  // the place of the label while a code is being generated.
  if (_model.generating) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_name("invite-generating");
    spinner->start();
    generate->add(*spinner);
  } else {
    generate->set_label(_translate("invite.generate"));
  }
  // Insensitive while a request runs, so a second click cannot ask for another code.
  generate->set_sensitive(!_model.generating);
  generate->signal_clicked().connect([this] { _model.generateCode(); });
  header->pack_end(*generate, Gtk::PACK_SHRINK);
  column->pack_start(*header, Gtk::PACK_SHRINK);
  const auto codes = _model.codeTexts();
  // With no codes the hint stands alone, as the loop below then has nothing to add.
  if (codes.empty()) {
    auto& hint = inviteLabel(_translate("invite.no_code_hint"), "invite-hint");
    hint.set_name("invite-no-code");
    wrapText(hint);
    column->pack_start(hint, Gtk::PACK_SHRINK);
  }
  for (std::size_t i = 0; i < codes.size(); ++i) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    row->get_style_context()->add_class("invite-code-row");
    auto& code = inviteLabel(codes[i], "invite-code");
    code.set_name("invite-code-" + std::to_string(i));
    code.set_selectable(true);
    code.set_ellipsize(Pango::ELLIPSIZE_END);
    auto* copy = Gtk::make_managed<Gtk::Button>();
    copy->set_name("invite-copy-" + std::to_string(i));
    copy->get_style_context()->add_class("invite-copy");
    copy->set_image_from_icon_name("edit-copy-symbolic", Gtk::ICON_SIZE_BUTTON);
    copy->set_tooltip_text(_translate("invite.copy_code"));
    // The click comes long after this method has returned and its local list is gone, so the
    // handler keeps its own copy of the text.
    copy->signal_clicked().connect([this, text = codes[i]] { _model.copyCode(text); });
    row->pack_start(code, Gtk::PACK_EXPAND_WIDGET);
    row->pack_end(*copy, Gtk::PACK_SHRINK);
    column->pack_start(*row, Gtk::PACK_SHRINK);
  }
  auto* card = Gtk::make_managed<AppCard>(16);
  card->set_name("invite-code-card");
  card->get_style_context()->add_class("invite-codes");
  card->setChild(*column);
  _body.cards().pack_start(*card, Gtk::PACK_SHRINK);
}

// With no records the whole section is left out, heading included. Otherwise each record gets its
// own card, with the time on the left taking the free width and the amount at the right edge.
void InvitePage::buildDetails() {
  const auto records = _model.records();
  if (records.empty()) return;
  auto& heading = inviteLabel(_translate("invite.commission_detail"), "invite-detail-heading");
  heading.set_name("invite-detail-heading");
  _body.cards().pack_start(heading, Gtk::PACK_SHRINK);
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    row->pack_start(inviteLabel(InviteModel::formatTime(records[i].createdAt), "invite-detail-time"), Gtk::PACK_EXPAND_WIDGET);
    auto& amount = inviteLabel("+" + formatYuan(records[i].amount), "invite-detail-amount", 1);
    amount.set_name("invite-detail-amount-" + std::to_string(i));
    row->pack_end(amount, Gtk::PACK_SHRINK);
    auto* card = Gtk::make_managed<AppCard>(14);
    card->get_style_context()->add_class("invite-detail");
    card->setChild(*row);
    _body.cards().pack_start(*card, Gtk::PACK_SHRINK);
  }
}

void InvitePage::showTransferSheet() {
  // Run by the sheet through the callback, so the model learns of a transfer without the sheet
  // knowing the model.
  std::function<void()> onDone = [this] { _model.afterTransfer(); };
  // The client:: prefix is required: the method of the same name hides the free function inside
  // this class. The balance is read now, so the sheet starts from the figure at the moment of the
  // click.
  scope().spawn(client::showTransferSheet(_root, _panel, _translate, _toasts, _model.stats().balance, std::move(onDone)),
                "transfer sheet");
}

void InvitePage::showWithdrawSheet() {
  auto methods = _model.withdrawMethods();
  // Without a value there is nothing to choose from, so a short notice replaces the sheet; the
  // check must also stand before the dereference below. A list that is present but empty passes it
  // and still opens the sheet.
  if (!methods) {
    _toasts.info(_translate("invite.withdraw"));
    return;
  }
  std::function<void()> onDone = [this] { _model.afterWithdrawal(); };
  scope().spawn(client::showWithdrawSheet(_root, _panel, _translate, _toasts, std::move(*methods), _model.stats().balance,
                                          std::move(onDone)),
                "withdraw sheet");
}

}  // namespace client
