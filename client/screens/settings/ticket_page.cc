/*
 * Lists the user's tickets as cards and offers a sheet that creates a new one. The page hands its
 * base class callbacks that load and reopen the list model, and render() turns the model's rows
 * into cards whose tap pushes a conversation page. That push sets a flag, which makes the list
 * reload when the page is next shown. The sheet sends its two fields to a model of its own, which
 * closes it by callback, while the page's completion callback leads to afterCreate() on the list
 * model.
 */
#include "client/screens/settings/ticket_page.h"

#include <cstdio>

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include "client/components/key_control.h"
#include "client/components/app_bottom_sheet.h"
#include "client/components/app_card.h"
#include "client/components/ios_style_input.h"
#include "client/components/locale_text.h"
#include "client/components/pressable.h"
#include "client/screens/settings/account_sheet_parts.h"
#include "client/screens/settings/ticket_detail_page.h"
#include "platform/ui/color.h"
#include "platform/ui/navigator.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// The class name is spelled from the colour, so stylesheet and cards agree without a table:
// 0xFF00AA11 gives "ticket-badge-ff00aa11". That is 21 characters and the terminator, well within
// the buffer.
std::string badgeClass(uint32_t argb) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "ticket-badge-%08x", argb);
  return buf;
}

std::string ticketListStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".tickets-subject { font-size: " + s.px(15) + "; font-weight: 600; color: " + c.onSurface.css() + "; }\n";
  css += ".tickets-time { font-size: " + s.px(12) + "; color: " + c.outline.css() + "; margin-top: " + s.px(6) +
         "; font-feature-settings: \"tnum\"; }\n";
  css += ".ticket-badge { font-size: " + s.px(12) + "; font-weight: 600; border-radius: " + s.px(6) + "; padding: " +
         s.px(2) + " " + s.px(8) + "; margin-left: " + s.px(8) + "; }\n";
  // A badge gets its colours only from a rule made here, so every colour badgeOf() can return has
  // to be in this list; another would leave the badge with just the shared shape.
  for (uint32_t argb : {kBadgeGrey, kBadgeOrange, kBadgeGreen}) {
    const ui::Color colour = ui::Color::fromArgb(argb);
    css += "." + badgeClass(argb) + " { color: " + colour.css() + "; background-color: " + colour.withAlpha(0.12).css() +
           "; }\n";
  }
  css += ".ticket-content-frame { background-color: " + c.onSurface.withAlpha(0.05).css() + "; border-radius: " +
         s.px(12) + "; padding: " + s.px(10) + " " + s.px(14) + "; margin-bottom: " + s.px(14) + "; }\n";
  // GTK draws a text view's background on the inner text node as well, so both are cleared to let
  // the tinted, rounded frame show through.
  css += ".ticket-content-frame textview, .ticket-content-frame textview text { background-color: transparent; "
         "font-size: " + s.px(15) + "; color: " + c.onSurface.css() + "; }\n";
  css += ".ticket-content-hint { font-size: " + s.px(15) + "; color: " + c.onSurfaceVariant.withAlpha(0.7).css() +
         "; }\n";
  return css;
}

// The static initialiser runs once, so the page and the sheet can both call this. The sheet needs
// its own call because showNewTicketSheet() can be used without a TicketPage.
void useTicketListStyle() {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("ticket-list-page", ticketListStyle);
    return true;
  }();
  (void)registered;
}

// A filled field of four lines whose longer text scrolls, with its hint while empty.
class ContentField : public Gtk::Box {
 public:
  ContentField(const std::string& name, TextSource hint) {
    get_style_context()->add_class("ticket-content-frame");
    _view.set_name(name);
    _view.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    // Tab moves the focus on to the next control instead of typing a tab into the text.
    _view.set_accepts_tab(false);
    nameInLanguage(_view, [this] { return std::string(_hint.get_text()); });
    _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    _scroll.add(_view);
    followLocale(_hint, std::move(hint));
    _hint.get_style_context()->add_class("ticket-content-hint");
    _hint.set_xalign(0);
    _hint.set_yalign(0);
    _hint.set_halign(Gtk::ALIGN_FILL);
    _hint.set_valign(Gtk::ALIGN_START);
    _overlay.add(_scroll);
    _overlay.add_overlay(_hint);
    // The hint lies over the text view, so clicks have to pass through it to place the cursor.
    _overlay.set_overlay_pass_through(_hint, true);
    pack_start(_overlay, Gtk::PACK_EXPAND_WIDGET);
    _changed = _view.get_buffer()->signal_changed().connect([this] { _hint.set_visible(text().empty()); });
    // This also shows the hint, which is right only while the buffer is empty; a show_all() after
    // typing would lay the hint over the text until the next change.
    show_all();
    sizeToLines();
    _style = ui::Theme::instance().signalChanged().connect([this] { sizeToLines(); });
  }
  // A plain sigc::connection does not disconnect itself. The theme outlives the field, so its
  // signal would otherwise call sizeToLines() on a destroyed object.
  ~ContentField() override {
    _changed.disconnect();
    _style.disconnect();
  }
  std::string text() const { return _view.get_buffer()->get_text(); }
  Gtk::TextView& view() { return _view; }

 private:
  // Measures one line in the view's current font and asks for four of them: a 20 pixel line gives
  // a height of 80. The width request of -1 leaves the width to the layout. It runs again on each
  // theme change, as the font size comes from the stylesheet.
  void sizeToLines() {
    auto layout = _view.create_pango_layout("X");
    int w = 0, h = 0;
    layout->get_pixel_size(w, h);
    _scroll.set_size_request(-1, h * 4);
  }

  Gtk::Overlay _overlay;
  Gtk::ScrolledWindow _scroll;
  Gtk::TextView _view;
  Gtk::Label _hint;
  sigc::connection _changed, _style;
};

class NewTicketSheet : public AppSheet<bool> {
 public:
  // The parameter is moved from at once, so the later initialisers read _translate, which must
  // stay declared before the members that use it.
  NewTicketSheet(PanelClient& panel, Translate translate, Toasts toasts, std::function<void()> onDone)
      : AppSheet<bool>("new-ticket", true),
        _translate(std::move(translate)),
        _model(panel, _translate, toasts, [this] { close(true); }, std::move(onDone)),
        _subject("ticket-subject", "", toasts),
        _content("ticket-content", keyText(_translate, "ticket.content")),
        _submit(accountSheetButton("ticket-create-submit", keyText(_translate, "ticket.create"))) {
    own(_model.scope());
    followLocale(_subject.entry(), _translate, "ticket.subject", TextSlot::placeholder);
    useTicketListStyle();
    _subject.get_style_context()->add_class("account-sheet-field");
    wrapper().append(accountSheetTitle("ticket-create-title", keyText(_translate, "ticket.create")));
    wrapper().append(_subject);
    wrapper().append(_content);
    wrapper().append(_submit);
    // Both texts go to the model as typed, empty ones included; nothing is checked here.
    _submit.signal_clicked().connect([this] { _model.submit(_subject.text(), _content.text()); });
    _model.setOnChanged([this] { render(); });
    render();
    wrapper().show_all();
  }
  // The callback captures the sheet, and the model is destroyed after the fields, so it is cleared
  // while everything render() touches still exists.
  ~NewTicketSheet() override { _model.setOnChanged(nullptr); }

 private:
  // An insensitive button emits no click, so a second press cannot submit again while the first is
  // under way.
  void render() {
    followLocale(_submit, _translate, _model.submitting ? "common.loading" : "ticket.create");
    _submit.set_sensitive(!_model.submitting);
  }

  Translate _translate;
  NewTicketSheetModel _model;
  IosStyleInput _subject;
  ContentField _content;
  Gtk::Button& _submit;
};

async::Task<void> presentNewTicket(ui::OverlayHost* host, std::unique_ptr<NewTicketSheet> sheet) {
  co_await host->showSheet(std::move(sheet));
}

async::Task<void> noNewTicketSheet() { co_return; }

}  // namespace

// Not a coroutine itself: the sheet is built before this returns, so `context` is needed only
// during the call. Without an overlay host the caller gets a task that does nothing, and `onDone`
// is dropped without running.
async::Task<void> showNewTicketSheet(Gtk::Widget& context, PanelClient& panel, Translate translate, Toasts toasts,
                                     std::function<void()> onDone) {
  ui::OverlayHost* host = ui::OverlayHost::of(context);
  if (!host) return noNewTicketSheet();
  return presentNewTicket(host, std::make_unique<NewTicketSheet>(panel, std::move(translate), toasts, std::move(onDone)));
}

// The base is constructed before _model, so its two callbacks capture only the page and must not
// run until the members exist. That is also why the model is handed over by begin() in the body.
TicketPage::TicketPage(PanelClient& panel, Translate translate, Toasts toasts)
    : PanelListPage("tickets", "tickets", std::move(translate), "ticket.title", "ticket.no_tickets", [this] { return _model.load(); },
                    [this] { _model.open(); }),
      _panel(panel),
      _toasts(toasts),
      _model(_panel, _translate, _toasts) {
  own(_model.scope());
  useTicketListStyle();
  if (_model.canCreate()) {
    auto& add = _bar.addAction("tickets-add", "list-add-symbolic", "", [this] { showCreateSheet(); });
    followLocale(add, _translate, "ticket.create", TextSlot::tooltip);
  }
  _body.cards().set_spacing(10);
  begin(_model);
}

TicketPage::~TicketPage() {
  _model.setOnChanged(nullptr);
}

// The index serves only to name the widgets, as in "tickets-card-0". The card is a managed widget,
// owned by the container the caller packs it into.
Gtk::Widget& TicketPage::buildTicketCard(const TicketRow& row, std::size_t index) {
  const TicketBadge badge = _model.badgeOf(row);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto* subject = Gtk::make_managed<Gtk::Label>(row.subject);
  subject->set_name("tickets-subject-" + std::to_string(index));
  subject->get_style_context()->add_class("tickets-subject");
  subject->set_xalign(0);
  // A long subject is cut with an ellipsis, so it does not push the badge out of the row.
  subject->set_ellipsize(Pango::ELLIPSIZE_END);
  auto* status = Gtk::make_managed<Gtk::Label>(_translate(badge.key));
  status->set_name("tickets-badge-" + std::to_string(index));
  status->get_style_context()->add_class("ticket-badge");
  status->get_style_context()->add_class(badgeClass(badge.argb));
  status->set_valign(Gtk::ALIGN_CENTER);
  top->pack_start(*subject, Gtk::PACK_EXPAND_WIDGET);
  top->pack_end(*status, Gtk::PACK_SHRINK);
  auto* time = Gtk::make_managed<Gtk::Label>(ticketTime(row.updatedAt));
  time->get_style_context()->add_class("tickets-time");
  time->set_xalign(0);
  column->pack_start(*top, Gtk::PACK_SHRINK);
  column->pack_start(*time, Gtk::PACK_SHRINK);
  auto* card = Gtk::make_managed<AppCard>(16);
  card->setChild(*column);
  // The id is copied because `row` belongs to a vector local to render(), gone by the time of a
  // tap.
  auto* tap = Gtk::make_managed<Pressable>([this, id = row.id] { openTicket(id); });
  tap->set_name("tickets-card-" + std::to_string(index));
  tap->add(*card);
  return *tap;
}

// Cards are built only for a finished, successful and non-empty load; while loading, tickets the
// model still holds get none.
void TicketPage::render() {
  const bool empty = _model.tickets.empty();
  _body.show(_model.loading, _model.error, empty);
  if (_model.loading || _model.error || empty) return;
  const auto rows = _model.rows();
  for (std::size_t i = 0; i < rows.size(); ++i) _body.cards().pack_start(buildTicketCard(rows[i], i), Gtk::PACK_SHRINK);
  _body.cards().show_all();
}

// Without a navigator the flag stays unset too, so no reload follows a conversation that never
// opened.
void TicketPage::openTicket(int64_t id) {
  if (!navigator()) return;
  _conversationOpen = true;
  navigator()->push(std::make_unique<TicketDetailPage>(_panel, _translate, _toasts, id));
}

// The flag is read and cleared in one step: one conversation causes one reload, and a showing
// without one, such as the first, causes none here.
void TicketPage::onShown() {
  // Back from a conversation, however it was left: its ticket may have changed.
  if (!std::exchange(_conversationOpen, false)) return;
  _model.open();
}

// `onDone` reaches into this page's model, so the page must still exist when it runs; the task is
// spawned in the page's own scope.
void TicketPage::showCreateSheet() {
  std::function<void()> onDone = [this] { _model.afterCreate(); };
  scope().spawn(showNewTicketSheet(_root, _panel, _translate, _toasts, std::move(onDone)), "new ticket sheet");
}

}  // namespace client
