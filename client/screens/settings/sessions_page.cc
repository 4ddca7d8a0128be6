/*
 * Shows the account's sessions as cards and ends one after a swipe and a confirmation.
 * SessionsModel holds the list, and render() rebuilds the cards from it, noting each removable
 * card's swipe wrapper under its session id. A full swipe starts removeIn(), which awaits the
 * confirmation sheet and then the model's removal; if either says no, it looks the wrapper up
 * again and lets the card spring back. Since a redraw can happen during both waits, the task
 * carries a copy of the session and its id, not a widget.
 */
#include "client/screens/settings/sessions_page.h"

#include "client/components/app_bottom_sheet.h"
#include "client/components/app_card.h"
#include "client/components/locale_text.h"
#include "client/components/scaled_icon.h"
#include "client/components/text_wrap.h"
#include "client/screens/settings/account_sheet_parts.h"
#include "platform/l10n/translations.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// Sizes go through s.px() and colours come from the scheme, so the rules hold no fixed theme or
// scale of their own.
std::string sessionsStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".sessions-hint { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() + "; margin: 0 " +
         s.px(4) + "; }\n";
  css += ".sessions-icon-box { border-radius: " + s.px(10) + "; min-width: " + s.px(40) + "; min-height: " + s.px(40) +
         "; background-color: " + c.onSurfaceVariant.withAlpha(0.1).css() + "; color: " + c.onSurfaceVariant.css() +
         "; margin-right: " + s.px(12) + "; }\n";
  // Overrides just the two colours of the plain icon box; its size, radius and margin still come
  // from the rule above.
  css += ".sessions-icon-box.current { background-color: " + c.primary.withAlpha(0.12).css() + "; color: " +
         c.primary.css() + "; }\n";
  // Lets the symbolic icon take the box's colour, so the current session's tint reaches the icon
  // too.
  css += ".sessions-icon-box image { color: inherit; }\n";
  css += ".sessions-device { font-size: " + s.px(15) + "; font-weight: 600; color: " + c.onSurface.css() + "; }\n";
  css += ".sessions-badge { font-size: " + s.px(11) + "; font-weight: 600; color: " + c.primary.css() +
         "; background-color: " + c.primary.withAlpha(0.12).css() + "; border-radius: " + s.px(6) + "; padding: " +
         s.px(1) + " " + s.px(6) + "; margin-left: " + s.px(8) + "; }\n";
  // The tnum feature gives digits equal widths, which keeps the address and time lines even from
  // card to card.
  css += ".sessions-line { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() +
         "; font-feature-settings: \"tnum\"; margin-top: " + s.px(3) + "; }\n";
  return css;
}

// No default branch: otherDevices, like a value outside the list, leaves the switch and gets the
// generic device icon.
std::string sessionDeviceIcon(DeviceIcon icon) {
  switch (icon) {
    case DeviceIcon::androidPhone: return "phone-symbolic";
    case DeviceIcon::iphone: return "phone-apple-iphone-symbolic";
    case DeviceIcon::desktop: return "video-single-display-symbolic";
    case DeviceIcon::laptop: return "computer-symbolic";
    case DeviceIcon::computer: return "video-display-symbolic";
    case DeviceIcon::otherDevices: break;
  }
  return "preferences-system-devices-symbolic";
}

// Used for both the card and the confirmation, so a session without an address reads the same in
// the two places.
std::string addressOrDash(const std::string& ip) { return ip.empty() ? "—" : ip; }

void fillRemovalSheet(AppSheet<bool>& sheet, const PanelClient& panel, const Translate& t, const std::string& userAgent,
                      const std::string& address) {
  auto& remove = accountSheetButton("sessions-remove-confirm", keyText(t, "sessions.remove"), "filled-error");
  remove.signal_clicked().connect([&sheet] { sheet.close(true); });
  auto& cancel = accountSheetButton("sessions-remove-cancel", keyText(t, "common.cancel"), "outlined");
  cancel.signal_clicked().connect([&sheet] { sheet.close(false); });
  sheet.wrapper().append(accountSheetTitle("sessions-remove-title", keyText(t, "sessions.remove_title")));
  // The device's name is partly a text of the language ("Browser").
  sheet.wrapper().append(accountSheetText([&panel, t, userAgent, address] {
    return l10n::fill(t("sessions.remove_desc"), {SessionsModel::describeUa(userAgent, t, panel).label, address});
  }));
  sheet.wrapper().append(remove);
  sheet.wrapper().append(cancel);
  sheet.wrapper().show_all();
  // Enter on the sheet as it opens keeps the device signed in.
  sheet.setFirstFocus(cancel);
}

}  // namespace

// The strings are taken by value because a coroutine keeps its parameters in its frame, where they
// survive the wait; context and panel are references and have to stay alive for as long as the
// sheet is open.
async::Task<bool> confirmSessionRemoval(Gtk::Widget& context, const PanelClient& panel, Translate translate,
                                        std::string userAgent, std::string address) {
  std::function<void(AppSheet<bool>&)> fill = [&panel, translate, userAgent, address](AppSheet<bool>& sheet) {
    fillRemovalSheet(sheet, panel, translate, userAgent, address);
  };
  async::Task<std::optional<bool>> asked = showAppBottomSheet<bool>(context, fill, false, "session-removal");
  std::optional<bool> answer = co_await std::move(asked);
  // A sheet that closes without an answer gives an empty optional, which counts as a refusal just
  // like the cancel button.
  co_return answer.value_or(false);
}

// The base class receives callbacks that use _model before _model is constructed, so they must not
// run until the members are built; begin() comes last for that reason. The translate parameter has
// been moved into the base by then, which is why the model is given _translate.
SessionsPage::SessionsPage(PanelClient& panel, Translate translate, Toasts toasts)
    : PanelListPage("sessions", "sessions", std::move(translate), "sessions.title", "sessions.empty", [this] { return _model.load(); },
                    [this] { _model.open(); }),
      _panel(panel),
      _toasts(toasts),
      _model(_panel, _translate, _toasts) {
  own(_model.scope());
  // The static initializer runs once per process, so opening the page again doesn't register the
  // style a second time.
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("sessions-page", sessionsStyle);
    return true;
  }();
  (void)registered;
  _body.cards().set_spacing(10);
  begin(_model);
}

// Detaches the handler first, so a change reported while the members are being destroyed can't
// reach this page.
SessionsPage::~SessionsPage() { _model.setOnChanged(nullptr); }

// Returns the bare card for the current session, which therefore can't be swiped away, and a swipe
// wrapper around the card for the others. The index serves only to give the widgets distinct
// names.
Gtk::Widget& SessionsPage::buildSessionCard(const ActiveSession& session, std::size_t index) {
  const DeviceDescription device = _model.describeUa(session.userAgent);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto* iconBox = Gtk::make_managed<Gtk::Box>();
  iconBox->get_style_context()->add_class("sessions-icon-box");
  if (session.isCurrent) iconBox->get_style_context()->add_class("current");
  iconBox->set_valign(Gtk::ALIGN_CENTER);
  auto* icon = Gtk::make_managed<ScaledIcon>(sessionDeviceIcon(device.icon), 22);
  icon->set_name("sessions-icon-" + std::to_string(index));
  // Within its 40 px box only; the card's row must not share out its width by it.
  icon->set_hexpand(false);
  icon->set_vexpand(false);
  iconBox->set_center_widget(*icon);

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->set_valign(Gtk::ALIGN_CENTER);
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto* name = Gtk::make_managed<Gtk::Label>(device.label);
  name->set_name("sessions-device-" + std::to_string(index));
  name->get_style_context()->add_class("sessions-device");
  name->set_xalign(0);
  // A long device name is shortened at its end instead of widening the card.
  name->set_ellipsize(Pango::ELLIPSIZE_END);
  top->pack_start(*name, Gtk::PACK_SHRINK);
  if (session.isCurrent) {
    auto* badge = Gtk::make_managed<Gtk::Label>(_translate("sessions.current_device"));
    badge->set_name("sessions-current-badge");
    badge->get_style_context()->add_class("sessions-badge");
    badge->set_valign(Gtk::ALIGN_CENTER);
    top->pack_start(*badge, Gtk::PACK_SHRINK);
  }
  auto* line = Gtk::make_managed<Gtk::Label>(addressOrDash(session.ip) + "  ·  " +
                                             SessionsModel::formatTime(session.loginAt));
  line->set_name("sessions-line-" + std::to_string(index));
  line->get_style_context()->add_class("sessions-line");
  line->set_xalign(0);
  line->set_ellipsize(Pango::ELLIPSIZE_END);
  column->pack_start(*top, Gtk::PACK_SHRINK);
  column->pack_start(*line, Gtk::PACK_SHRINK);
  row->pack_start(*iconBox, Gtk::PACK_SHRINK);
  row->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);

  auto* card = Gtk::make_managed<AppCard>(14);
  card->set_name("sessions-card-" + std::to_string(index));
  card->setChild(*row);
  if (session.isCurrent) return *card;
  // The callback copies the session, as the model's list may be replaced while the card is still
  // on screen.
  auto* swipe = Gtk::make_managed<SwipeToRemove>(*card, [this, session] { confirmRemove(session); });
  swipe->set_name("sessions-swipe-" + std::to_string(index));
  // The map doesn't own the wrapper; it is a managed widget that belongs to the container it is
  // packed into.
  _swipes[session.sessionId] = swipe;
  return *swipe;
}

void SessionsPage::render() {
  // Dropped before the cards are rebuilt, so no pointer to an old card is left to be found. While
  // loading, on an error or with an empty list the map stays empty.
  _swipes.clear();
  const bool empty = _model.sessions.empty();
  _body.show(_model.loading, _model.error, empty);
  if (_model.loading || _model.error || empty) return;
  auto* hint = Gtk::make_managed<Gtk::Label>(_translate("sessions.hint"));
  hint->set_name("sessions-hint");
  hint->get_style_context()->add_class("sessions-hint");
  hint->set_xalign(0);
  wrapText(*hint);
  _body.cards().pack_start(*hint, Gtk::PACK_SHRINK);
  for (std::size_t i = 0; i < _model.sessions.size(); ++i) {
    _body.cards().pack_start(buildSessionCard(_model.sessions[i], i), Gtk::PACK_SHRINK);
  }
  _body.cards().show_all();
}

// The task runs in the page's scope. The session is copied into the coroutine's parameter, so the
// reference needn't outlive this call.
void SessionsPage::confirmRemove(const ActiveSession& session) { scope().spawn(removeIn(this, session), "end session"); }

async::Task<void> SessionsPage::removeIn(SessionsPage* self, ActiveSession session) {
  async::Task<bool> asked =
      confirmSessionRemoval(self->_root, self->_panel, self->_translate, session.userAgent, addressOrDash(session.ip));
  const bool confirmed = co_await std::move(asked);
  // Stays false both when the user declines and when the model reports that the removal didn't
  // happen; in either case the card goes back.
  bool removed = false;
  if (confirmed) {
    async::Task<bool> ending = self->_model.remove(session.sessionId);
    removed = co_await std::move(ending);
  }
  if (removed) co_return;
  // The list may have been drawn again meanwhile: only a card still shown springs back.
  auto it = self->_swipes.find(session.sessionId);
  if (it != self->_swipes.end()) it->second->springBack();
}

}  // namespace client
