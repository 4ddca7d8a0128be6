/*
 * Shows one support ticket as a conversation: bubbles in a scrolling column, with a reply bar or a
 * closed note below. The page keeps little state of its own. Taps and the Enter key go to the
 * model, which calls back when something changed, and render() then sets the widgets from the
 * model's fields. The message column is rebuilt only when the list differs from the one last
 * drawn. The model can also ask for the page to close or for a scroll to the newest message, which
 * waits for the layout and is then animated.
 */
#include "client/screens/settings/ticket_detail_page.h"

#include <algorithm>

#include <glibmm/main.h>
#include <pango/pango.h>

#include "client/components/ios_style_input.h"
#include "client/components/key_control.h"
#include "client/components/line_height.h"
#include "client/components/locale_text.h"
#include "client/components/text_wrap.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string conversationStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  // A translucent overlay rather than a scheme colour: white at 8% on a dark scheme, black at 5%
  // on a light one.
  const std::string staffTint = c.dark() ? "rgba(255,255,255,0.08)" : "rgba(0,0,0,0.05)";
  std::string css;
  css += ".ticket-messages { padding: " + s.px(8) + " " + s.px(16) + "; }\n";
  css += ".ticket-message { margin: " + s.px(6) + " 0; }\n";
  css += ".ticket-message-time { font-size: " + s.px(11) + "; color: " + c.outline.css() + "; margin-bottom: " +
         s.px(4) + "; font-feature-settings: \"tnum\"; }\n";
  css += ".ticket-bubble { padding: " + s.px(10) + " " + s.px(14) + "; font-size: " + s.px(14) + "; color: " +
         c.onSurface.css() + "; }\n";
  // CSS lists the corners from top left clockwise, so the small 4 px one is at the bottom right
  // here and at the bottom left for staff, on the side each bubble is aligned to.
  css += ".ticket-bubble.mine { background-color: " + c.primary.withAlpha(0.15).css() + "; border-radius: " + s.px(16) +
         " " + s.px(16) + " " + s.px(4) + " " + s.px(16) + "; }\n";
  css += ".ticket-bubble.staff { background-color: " + staffTint + "; border-radius: " + s.px(16) + " " + s.px(16) +
         " " + s.px(16) + " " + s.px(4) + "; }\n";
  css += ".ticket-empty { font-size: " + s.px(14) + "; color: " + c.outline.css() + "; }\n";
  css += ".ticket-footer { border-top: " + s.px(0.5) + " solid " + c.outlineVariant.css() + "; }\n";
  css += ".ticket-input-bar { padding: " + s.px(8) + " " + s.px(12) + "; }\n";
  css += "entry.ticket-reply { min-height: " + s.px(38) + "; border-radius: " + s.px(20) + "; padding: 0 " + s.px(14) +
         "; border: " + s.px(1) + " solid " + c.outlineVariant.css() + "; background-color: transparent; "
         "background-image: none; box-shadow: none; color: " + c.onSurface.css() + "; font-size: " + s.px(14) + "; }\n";
  css += "entry.ticket-reply:focus { border-color: " + c.primary.css() + "; }\n";
  css += "button.ticket-send { min-width: " + s.px(36) + "; min-height: " + s.px(36) + "; padding: 0; margin-left: " +
         s.px(8) + "; color: " + c.primary.css() + "; background: none; border: none; box-shadow: none; }\n";
  // Same minimum size and left margin as the send button, so that the entry keeps its width when
  // the spinner takes the button's place.
  css += ".ticket-send-area { min-width: " + s.px(36) + "; min-height: " + s.px(36) + "; margin-left: " + s.px(8) +
         "; }\n";
  css += ".ticket-closed-note { font-size: " + s.px(12) + "; color: " + c.outline.css() + "; padding: " + s.px(14) +
         "; }\n";
  css += "button.ticket-close { color: " + c.error.css() + "; background: none; border: none; box-shadow: none; "
         "padding: 0 " + s.px(12) + "; font-size: " + s.px(15) + "; }\n";
  // Makes the label take the button's error colour even where the desktop theme colours button
  // labels itself.
  css += "button.ticket-close label { color: inherit; }\n";
  return css;
}

// A bubble takes at most three quarters of the window's width; its text wraps inside.
class TicketBubble : public Gtk::Box {
 public:
  TicketBubble() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}

 protected:
  // The text wraps, so the height depends on the width the bubble is given.
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    Gtk::Box::get_preferred_width_vfunc(minimum, natural);
    const Gtk::Widget* top = get_toplevel();
    // get_toplevel() returns the topmost ancestor even when that is no window, hence the second
    // check. Without a window, or before it has a width, the cap is 0 and the box's own request
    // stands.
    const int cap = top && top->get_is_toplevel() ? top->get_allocated_width() * 3 / 4 : 0;
    if (cap <= 0) return;
    // In a window 400 wide the cap is 300: a natural width of 520 becomes 300, while one of 120
    // stays 120. The minimum is then lowered if needed, because it may not exceed the natural
    // width.
    natural = std::min(natural, cap);
    minimum = std::min(minimum, natural);
  }
};

void spaceTicketLines(Gtk::Label& label) { setLineHeight(label, 1.4); }

}  // namespace

// Builds the widgets, then connects the model, draws its first state and only then starts loading.
// The error box's retry uses _model, which does not exist yet while the initialisers run; that
// works because the lambda reads it only when called.
TicketDetailPage::TicketDetailPage(PanelClient& panel, Translate translate, Toasts toasts, int64_t id)
    : ui::Page("ticket"),
      _translate(std::move(translate)),
      _toasts(toasts),
      _bar("", [this] { closeIfTop(); }),
      _errorBox("ticket", _translate, [this] { _model->retry(); }) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("ticket-conversation", conversationStyle);
    return true;
  }();
  (void)registered;
  // The callbacks are the model's only ways to the page given here: one closes it, the other
  // scrolls to the newest message. Redrawing is connected separately, once the widgets are in
  // place.
  _model = std::make_unique<TicketDetailModel>(
      panel, _translate, _toasts, id, [this] { closeIfTop(); }, [this] { scrollToEnd(); });
  _root.set_name("ticket-detail-page");
  _root.get_style_context()->add_class("app-page");

  followLocale(_closeLabel, _translate, "common.close");
  auto* closeContent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  closeContent->pack_start(_closeLabel, Gtk::PACK_SHRINK);
  closeContent->pack_start(_closing, Gtk::PACK_SHRINK);
  _closing.set_name("ticket-closing");
  // Widgets marked no_show_all are skipped by the _root.show_all() further down, so their
  // visibility is left to render().
  _closing.set_no_show_all(true);
  _close.add(*closeContent);
  _close.set_name("ticket-close");
  _close.get_style_context()->add_class("ticket-close");
  _close.set_no_show_all(true);
  // show_all() does not descend into a widget marked no_show_all, so the contents of such widgets
  // have to be shown one by one, here and for the message column and the reply bar.
  closeContent->show();
  _closeLabel.show();
  _close.signal_clicked().connect([this] { _model->closeTicket(); });
  _bar.actions().pack_start(_close, Gtk::PACK_SHRINK);

  _spinner.set_name("ticket-loading");
  _spinner.set_size_request(28, 28);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _spinner.set_no_show_all(true);

  _scroll.set_name("ticket-messages");
  // With no horizontal scrolling the column has to fit the page's width, so long messages wrap
  // instead of running off the side.
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _messages.get_style_context()->add_class("ticket-messages");
  _scroll.add(_messages);
  _scroll.set_no_show_all(true);
  _messages.show();

  _empty.set_name("ticket-empty");
  _empty.get_style_context()->add_class("ticket-empty");
  followLocale(_empty, _translate, "ticket.no_tickets");
  _empty.set_no_show_all(true);

  // A first load that failed: its text and a way to try again, as the list pages have.
  _errorBox.set_valign(Gtk::ALIGN_CENTER);

  _reply.set_name("ticket-reply");
  _reply.get_style_context()->add_class("ticket-reply");
  followLocale(_reply, _translate, "ticket.reply", TextSlot::placeholder);
  _reply.set_activates_default(false);
  // Its hint stays while it has the focus, as the other fields' do.
  showHintWhileFocused(_reply);
  // Enter in the entry takes the same path as the send button.
  _reply.signal_activate().connect([this] { send(); });
  nameInLanguage(_reply, [this] { return std::string(_reply.get_placeholder_text()); });
  _send.set_name("ticket-send");
  _send.get_style_context()->add_class("ticket-send");
  _send.set_image_from_icon_name("mail-send-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
  _send.set_relief(Gtk::RELIEF_NONE);
  _send.set_valign(Gtk::ALIGN_CENTER);
  _send.signal_clicked().connect([this] { send(); });
  nameInLanguage(_send, [this] { return _translate("ticket.send"); });
  _sending.set_name("ticket-sending");
  _sending.get_style_context()->add_class("ticket-send-area");
  _sending.set_no_show_all(true);
  _inputBar.get_style_context()->add_class("ticket-input-bar");
  _inputBar.pack_start(_reply, Gtk::PACK_EXPAND_WIDGET);
  _inputBar.pack_start(_send, Gtk::PACK_SHRINK);
  _inputBar.pack_start(_sending, Gtk::PACK_SHRINK);
  _inputBar.set_no_show_all(true);
  _reply.show();
  _send.show();
  _closedNote.set_name("ticket-closed-note");
  _closedNote.get_style_context()->add_class("ticket-closed-note");
  followLocale(_closedNote, _translate, "ticket.status_closed");
  _closedNote.set_no_show_all(true);
  _footer.get_style_context()->add_class("ticket-footer");
  _footer.pack_start(_inputBar, Gtk::PACK_SHRINK);
  _footer.pack_start(_closedNote, Gtk::PACK_SHRINK);
  _footer.set_no_show_all(true);

  _root.pack_start(_bar, Gtk::PACK_SHRINK);
  _root.pack_start(_spinner, Gtk::PACK_EXPAND_WIDGET);
  _root.pack_start(_scroll, Gtk::PACK_EXPAND_WIDGET);
  _root.pack_start(_empty, Gtk::PACK_EXPAND_WIDGET);
  _root.pack_start(_errorBox, Gtk::PACK_EXPAND_WIDGET);
  _root.pack_start(_footer, Gtk::PACK_SHRINK);
  _root.show_all();

  // Runs on each step of the scroll animation. The end is read again every time, so the movement
  // still lands on the last message if the content grows meanwhile. From 100, with an upper bound
  // of 900 and a page size of 400, the end is 500, and an eased value of 0.75 gives 100 + 400 *
  // 0.75 = 400.
  _scrollTick = _scrollAnim.signalValue().connect([this](double v) {
    auto adj = _scroll.get_vadjustment();
    const double end = adj->get_upper() - adj->get_page_size();
    adj->set_value(_scrollFrom + (end - _scrollFrom) * ui::curves::easeOut(v));
  });
  // Connected before open(), so that changes made by the load reach render(). The render() below
  // gives the widgets their right visibility before that.
  _model->setOnChanged([this] { render(); });
  own(_model->scope());
  render();
  _model->open();
}

// Members are destroyed after this body, so a change reported during that time would otherwise
// call render() on widgets already gone.
TicketDetailPage::~TicketDetailPage() { _model->setOnChanged(nullptr); }

// The entry is not cleared here but in the callback handed to the model, so the typed text stays
// until the model runs it.
void TicketDetailPage::send() {
  _model->send(_reply.get_text(), [this] { _reply.set_text(""); });
}

// Returns a managed column, time above bubble, which the caller must pack into a container that
// then owns it. The user's own messages sit on the right and all others on the left; the index
// goes only into the widget names.
Gtk::Widget& TicketDetailPage::buildMessage(const nlohmann::json& message, std::size_t index) {
  const bool mine = TicketDetailModel::isMine(message);
  const std::string side = mine ? "mine" : "staff";
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->set_name("ticket-message-" + std::to_string(index));
  column->get_style_context()->add_class("ticket-message");
  column->get_style_context()->add_class(side);
  column->set_halign(mine ? Gtk::ALIGN_END : Gtk::ALIGN_START);
  auto* time = Gtk::make_managed<Gtk::Label>(messageTime(TicketDetailModel::timeOf(message)));
  time->get_style_context()->add_class("ticket-message-time");
  time->set_xalign(mine ? 1 : 0);
  auto* bubble = Gtk::make_managed<TicketBubble>();
  bubble->get_style_context()->add_class("ticket-bubble");
  bubble->get_style_context()->add_class(side);
  bubble->set_halign(mine ? Gtk::ALIGN_END : Gtk::ALIGN_START);
  auto* text = Gtk::make_managed<Gtk::Label>(TicketDetailModel::textOf(message));
  text->set_name("ticket-message-text-" + std::to_string(index));
  wrapText(*text);
  // The text stays left-aligned within its bubble on both sides; only the bubble moves.
  text->set_xalign(0);
  text->set_selectable(true);
  spaceTicketLines(*text);
  bubble->pack_start(*text, Gtk::PACK_SHRINK);
  column->pack_start(*time, Gtk::PACK_SHRINK);
  column->pack_start(*bubble, Gtk::PACK_SHRINK);
  return *column;
}

void TicketDetailPage::renderMessages() {
  // render() runs on every model change, for instance when sending starts, and rebuilding each
  // time would lose a text selection in the bubbles. _shownOnce lets the first pass through even
  // when both lists are still empty.
  if (_shownOnce && _shown == _model->messages) return;
  _shownOnce = true;
  _shown = _model->messages;
  // get_children() returns a separate list, so deleting while looping is fine, and deleting a
  // child also takes it out of the box.
  for (auto* child : _messages.get_children()) delete child;
  for (std::size_t i = 0; i < _shown.size(); ++i) _messages.pack_start(buildMessage(_shown[i], i), Gtk::PACK_SHRINK);
  _messages.show_all();
}

// Sets every changing widget from the model's present state, so it can run at any time and in any
// order of changes.
void TicketDetailPage::render() {
  const TicketDetailModel& m = *_model;
  const std::string title = m.title();
  // The ticket's subject as the panel wrote it; our own title until there is one.
  if (title.empty()) followLocale(_bar.titleLabel(), _translate, "ticket.title");
  else followLocale(_bar.titleLabel(), [title] { return title; });
  // Hidden until the ticket has arrived, since before that it is not known whether it is open.
  _close.set_visible(m.ticket.has_value() && !m.closed());
  _close.set_sensitive(!m.closing);
  _closeLabel.set_visible(!m.closing);
  _closing.set_visible(m.closing);
  // The button stays in place while closing, insensitive, with the spinner instead of its label.
  if (m.closing) _closing.start();
  else _closing.stop();

  _spinner.set_visible(m.loading);
  if (m.loading) _spinner.start();
  else _spinner.stop();
  const bool empty = m.messages.empty();
  // An error left from an earlier attempt does not count while a new load is running, so a retry
  // shows the spinner and not the error box.
  const bool failed = !m.loading && m.loadError.has_value();
  _scroll.set_visible(!m.loading && !empty);
  _empty.set_visible(!m.loading && !failed && empty);
  _errorBox.set_visible(failed);
  if (failed) _errorBox.setText(*m.loadError);
  // The footer appears only after a load that did not fail; within it the reply bar and the closed
  // note exclude each other.
  _footer.set_visible(!m.loading && !failed);
  _inputBar.set_visible(!m.closed());
  _closedNote.set_visible(m.closed());
  _send.set_visible(!m.sending);
  _sending.set_visible(m.sending);
  if (m.sending) _sending.start();
  else _sending.stop();
  renderMessages();
}

void TicketDetailPage::scrollToEnd() {
  // Once the new messages have been laid out, so that the end is where they are.
  _idle = Glib::signal_idle().connect(
      [this] {
        // GTK does its resizing and redrawing at a higher priority than this idle, so the
        // adjustment's bounds already include the new messages. A conversation that is not on
        // screen is not scrolled.
        if (_scroll.get_mapped()) {
          // The start is wherever the user has scrolled to, and it must be set before the
          // animation is reset, as the tick handler computes from it.
          _scrollFrom = _scroll.get_vadjustment()->get_value();
          _scrollAnim.setValue(0);
          _scrollAnim.forward();
        }
        // Returning false removes the handler after one run.
        return false;
      },
      Glib::PRIORITY_DEFAULT_IDLE);
}

}  // namespace client
