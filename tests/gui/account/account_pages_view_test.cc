// The invitation, ticket and session pages in a real window, opened from the settings page,
// against the demo panel on virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/settings.h>
#include <gtkmm/textview.h>

#include "client/components/key_control.h"
#include "client/components/swipe_to_remove.h"
#include "client/controllers/account/sessions_model.h"
#include "client/screens/settings/invite_page.h"
#include "client/screens/settings/ticket_detail_page.h"
#include "gui/settings/settings_window.h"
#include "support/gui/real_input.h"
#include "support/gui/screenshot.h"

namespace account_pages_view_test {

using namespace std::chrono_literals;

namespace {

using auth_gui::tr;
using client::ToastKind;
using nlohmann::json;

class AccountWindow : public settings_gui::SettingsWindow {
 protected:
  // From the settings page's row to the page, once it has loaded.
  void openFromSettings(const std::string& row, const std::string& page, const std::string& loaded) {
    openSettings();
    click(row);
    ASSERT_TRUE(waitForTop(page));
    advance(300ms);
    ASSERT_TRUE(async::pumpUntil([&] { return shown(loaded); })) << loaded;
  }
  size_t requestsTo(const std::string& route) { return env->panel->journal(route).size(); }
  size_t sheets() { return host->openSheets(); }
  // The V2Board deployment with new tickets allowed.
  void allowNewTickets() {
    auth_test::DemoPanelClient::setBuild(*env->panelClient, {
        {"dns_api_list", ""}, {"oss_api_list", ""}, {"fallback_api", env->panel->baseUrl()}, {"ua", "UA-TEST"},
        {"api_secret", ""}, {"api_prefix", "/api/v1"}, {"api_encrypt", "false"}, {"backend_type", "V2Board"},
        {"show_traffic_log", "true"}, {"show_ticket", "true"}, {"allow_create_ticket", "true"}});
  }
  bool hasToast(ToastKind kind, const std::string& text) {
    for (const auto& t : env->toastsOf(kind)) {
      if (t == text) return true;
    }
    return false;
  }
  // The card of the ticket with that subject.
  std::string ticketCard(const std::string& subject) {
    for (int i = 0; ui_testing::exists(navigator->top()->widget(), "tickets-subject-" + std::to_string(i)); ++i) {
      if (text("tickets-subject-" + std::to_string(i)) == subject) return std::to_string(i);
    }
    ADD_FAILURE() << "no ticket " << subject;
    return "0";
  }
  // A label of the page whose text is exactly `text`.
  static Gtk::Label* labelWithText(Gtk::Widget& root, const std::string& text) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_text() == text) return label;
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
      for (auto* child : container->get_children()) {
        if (auto* found = labelWithText(*child, text)) return found;
      }
    }
    return nullptr;
  }
};

// ---- settings sheets ----

// The logout confirmation has its look (a bold title, text and buttons spaced apart) also as the
// first of the settings page's sheets in the run: no test of this program opens the
// change-password sheet, which shares the look.
TEST_F(AccountWindow, TheLogoutConfirmationHasItsLookAsTheFirstSettingsSheet) {
  openSettings();
  click("settings-logout");
  advance(300ms);
  ASSERT_TRUE(async::pumpUntil([&] { return shown("settings-logout-title"); }));
  EXPECT_EQ(find("settings-logout-title").get_style_context()->get_font().get_weight(), Pango::WEIGHT_BOLD);
  click("settings-logout-cancel");
  advance(300ms);
}

// ---- ticket conversation ----

// The window keeps its design width however long the ticket's subject in the title bar is, so
// the reply box and the user's own bubbles stay whole on screen.
TEST_F(AccountWindow, ALongTicketSubjectLeavesTheWindowItsWidth) {
  const std::string subject = "Tokyo nodes are slow every evening now!";
  ASSERT_EQ(subject.size(), 39u);
  env->panel->withState([&](demo::PanelState& s) {
    for (auto& t : s.tickets) {
      if (!t.closed) t.subject = subject;
    }
  });
  // The program's window cannot be resized: it takes its content's natural size.
  window->set_resizable(false);
  openFromSettings("settings-row-tickets", "tickets", "tickets-card-0");
  const int width = window->get_allocated_width();
  click("tickets-card-" + ticketCard(subject));
  ASSERT_TRUE(waitForTop("ticket"));
  ASSERT_TRUE(async::pumpUntil([&] { return shown("ticket-message-0"); }));
  real_input::savePicture(*window, screenshotPath("ticket_long_subject"));
  EXPECT_EQ(window->get_allocated_width(), width);
  auto& reply = find("ticket-reply");
  int x = 0, y = 0;
  reply.translate_coordinates(*window, reply.get_allocated_width(), 0, x, y);
  EXPECT_LE(x, width) << "the reply box runs off the window";
}

// An answer without a ticket in it is a failed load: the page says so and offers a retry
// instead of turning its spinner for good.
TEST_F(AccountWindow, ATicketAnswerWithoutATicketShowsTheFailureAndRetries) {
  openFromSettings("settings-row-tickets", "tickets", "tickets-card-0");
  demo::Fault empty = demo::Fault::withStatus(200, R"({"data":null})");
  empty.times = 1;
  env->panel->setFault("user/ticket/fetch", empty);
  click("tickets-card-" + ticketCard("节点连接很慢"));
  ASSERT_TRUE(waitForTop("ticket"));
  ASSERT_TRUE(async::pumpUntil([&] { return shown("ticket-error"); }));
  EXPECT_EQ(text("ticket-error"), tr("common.load_failed"));
  EXPECT_FALSE(shown("ticket-loading"));
  EXPECT_FALSE(shown("ticket-reply"));
  click("ticket-retry");
  EXPECT_TRUE(async::pumpUntil([&] { return shown("ticket-message-1"); }));
  EXPECT_FALSE(shown("ticket-error"));
}

// The reply box keeps its hint while it has the focus and is empty, as the shared fields do.
TEST_F(AccountWindow, TheEmptyReplyBoxShowsItsHintWhileFocused) {
  Gtk::Settings::get_default()->property_gtk_cursor_blink() = false;
  openFromSettings("settings-row-tickets", "tickets", "tickets-card-0");
  click("tickets-card-" + ticketCard("节点连接很慢"));
  ASSERT_TRUE(waitForTop("ticket"));
  ASSERT_TRUE(async::pumpUntil([&] { return shown("ticket-reply"); }));
  auto& reply = find<Gtk::Entry>("ticket-reply");
  auto ink = [&] {
    real_input::hover(find("ticket-send"));
    real_input::waitPainted(reply);
    return test_gui::inkPixels(real_input::screenPicture(reply).get());
  };
  real_input::click(find("ticket-message-0"));
  ASSERT_FALSE(reply.has_focus());
  const int unfocused = ink();
  real_input::click(reply);
  ASSERT_TRUE(reply.has_focus());
  const int focused = ink();
  EXPECT_GT(unfocused, 100) << "the hint when not focused";
  EXPECT_GE(focused, unfocused * 8 / 10) << "the hint while focused";
}

TEST_F(AccountWindow, StaffRepliesArriveInTheOpenConversationAndTheListReloadsOnLeaving) {
  openFromSettings("settings-row-tickets", "tickets", "tickets-card-0");
  // V2Board reads the staff answer of the open ticket as replied.
  const std::string open = ticketCard("节点连接很慢"), closed = ticketCard("发票申请");
  EXPECT_EQ(text("tickets-badge-" + open), tr("ticket.status_replied"));
  EXPECT_EQ(text("tickets-badge-" + closed), tr("ticket.status_closed"));
  const size_t listLoads = requestsTo("user/ticket/fetch");

  click("tickets-card-" + open);
  ASSERT_TRUE(waitForTop("ticket"));
  ASSERT_TRUE(async::pumpUntil([&] { return shown("ticket-message-1"); }));
  auto* page = dynamic_cast<client::TicketDetailPage*>(navigator->top());
  ASSERT_TRUE(page);
  EXPECT_EQ(find<Gtk::Label>("page-title").get_text(), "节点连接很慢");
  EXPECT_TRUE(shown("ticket-close"));
  EXPECT_TRUE(shown("ticket-reply"));
  EXPECT_EQ(find("ticket-message-0").get_halign(), Gtk::ALIGN_END);
  EXPECT_EQ(find("ticket-message-1").get_halign(), Gtk::ALIGN_START);

  int ticketId = 0;
  env->panel->withState([&](demo::PanelState& s) {
    for (const auto& t : s.tickets) {
      if (!t.closed) ticketId = t.id;
    }
  });
  env->panel->addStaffReply(ticketId, "Please try the Tokyo line now.");
  advance(5s);
  ASSERT_TRUE(async::pumpUntil([&] { return shown("ticket-message-2"); }));
  EXPECT_EQ(text("ticket-message-text-2"), "Please try the Tokyo line now.");
  EXPECT_EQ(find("ticket-message-2").get_halign(), Gtk::ALIGN_START);
  // The list follows the new message to its end.
  advance(400ms);
  ui_testing::pumpPending();
  auto adj = page->messageList().get_vadjustment();
  EXPECT_NEAR(adj->get_value(), adj->get_upper() - adj->get_page_size(), 1.0);

  // A reply of blanks sends nothing; a real one goes and the field empties.
  type("ticket-reply", "   ");
  click("ticket-send");
  ui_testing::pumpPending();
  EXPECT_EQ(requestsTo("user/ticket/reply"), 0u);
  real_input::replaceText(entry("ticket-reply"), "Thanks, it works.");
  real_input::pressKey(entry("ticket-reply"), GDK_KEY_Return);
  ASSERT_TRUE(async::pumpUntil([&] { return shown("ticket-message-3"); }));
  EXPECT_EQ(env->panel->journal("user/ticket/reply")[0].body, (json{{"id", ticketId}, {"message", "Thanks, it works."}}));
  EXPECT_EQ(entry("ticket-reply").get_text(), "");
  EXPECT_EQ(find("ticket-message-3").get_halign(), Gtk::ALIGN_END);

  click("page-back");
  ASSERT_TRUE(waitForTop("tickets"));
  EXPECT_TRUE(async::pumpUntil([&] { return requestsTo("user/ticket/fetch") > listLoads + 1; }));
  // Gone with the page: its poll asks no more.
  async::pumpUntil([&] { return shown("tickets-card-0"); });
  const size_t asked = requestsTo("user/ticket/fetch");
  advance(11s);
  ui_testing::pumpPending();
  EXPECT_EQ(requestsTo("user/ticket/fetch"), asked);
}

TEST_F(AccountWindow, ClosingATicketLeavesTheConversationAndAClosedOneTakesNoReplies) {
  openFromSettings("settings-row-tickets", "tickets", "tickets-card-1");
  click("tickets-card-" + ticketCard("发票申请"));
  ASSERT_TRUE(waitForTop("ticket"));
  ASSERT_TRUE(async::pumpUntil([&] { return shown("ticket-closed-note"); }));
  EXPECT_FALSE(shown("ticket-reply"));
  EXPECT_FALSE(shown("ticket-close"));
  click("page-back");
  ASSERT_TRUE(waitForTop("tickets"));

  ASSERT_TRUE(async::pumpUntil([&] { return shown("tickets-card-1"); }));
  click("tickets-card-" + ticketCard("节点连接很慢"));
  ASSERT_TRUE(waitForTop("ticket"));
  ASSERT_TRUE(async::pumpUntil([&] { return shown("ticket-close"); }));
  click("ticket-close");
  ASSERT_TRUE(waitForTop("tickets"));
  EXPECT_TRUE(hasToast(ToastKind::success, tr("ticket.status_closed")));
  // Back on the list, which reloads: both are closed now.
  ASSERT_TRUE(async::pumpUntil([&] {
    return shown("tickets-badge-1") && text("tickets-badge-0") == tr("ticket.status_closed") &&
           text("tickets-badge-1") == tr("ticket.status_closed");
  }));
}

TEST_F(AccountWindow, ANewTicketNeedsBothFieldsAndJoinsTheList) {
  allowNewTickets();
  openFromSettings("settings-row-tickets", "tickets", "tickets-card-0");
  click("tickets-add");
  advance(300ms);
  ASSERT_EQ(sheets(), 1u);
  type("ticket-subject", "Refund");
  click("ticket-create-submit");
  EXPECT_TRUE(waitForToast(ToastKind::error, tr("auth.fill_all_fields")));
  EXPECT_EQ(requestsTo("user/ticket/save"), 0u);
  real_input::click(find<Gtk::TextView>("ticket-content"));
  real_input::typeText(find<Gtk::TextView>("ticket-content"), "  I was charged twice.  ", real_input::Reach::asItIs);
  // The panel takes one open ticket at a time: its refusal leaves the sheet as it was.
  click("ticket-create-submit");
  ASSERT_TRUE(waitForToast(ToastKind::error, "存在未关闭的工单"));
  EXPECT_EQ(sheets(), 1u);
  EXPECT_EQ(entry("ticket-subject").get_text(), "Refund");
  EXPECT_TRUE(find<Gtk::Button>("ticket-create-submit").is_sensitive());
  env->panel->withState([](demo::PanelState& s) {
    for (auto& t : s.tickets) t.closed = true;
  });
  click("ticket-create-submit");
  ASSERT_TRUE(waitForToast(ToastKind::success, tr("ticket.submit")));
  EXPECT_EQ(env->panel->journal("user/ticket/save")[1].body,
            (json{{"subject", "Refund"}, {"level", 0}, {"message", "I was charged twice."}}));
  advance(300ms);
  EXPECT_EQ(sheets(), 0u);
  ASSERT_TRUE(async::pumpUntil([&] { return shown("tickets-card-2"); }));
}

// ---- active sessions ----

TEST_F(AccountWindow, TheCurrentSessionLeadsAndAnotherIsEndedBySwipeAndConfirmation) {
  std::string own = async::blockOn(env->panelClient->getAuthToken()).value_or("");
  std::string laptop = env->panel->issueToken(demo::kDemoEmail, "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)");
  auto ownId = client::SessionsModel::currentSessionIdFromToken(own);
  auto laptopId = client::SessionsModel::currentSessionIdFromToken(laptop);
  ASSERT_TRUE(ownId && laptopId);
  // This client signed in first: it still comes first.
  env->panel->withState([&](demo::PanelState& s) {
    for (auto& session : s.sessions) {
      if (session.id == *ownId) session.loginAt -= 3600;
    }
  });
  openFromSettings("settings-row-sessions", "sessions", "sessions-card-1");
  EXPECT_TRUE(shown("sessions-current-badge"));
  EXPECT_TRUE(find("sessions-card-0").is_ancestor(find("sessions-list")));
  // The current session's card cannot be swiped; the other's can.
  EXPECT_FALSE(ui_testing::exists(*window, "sessions-swipe-0"));
  EXPECT_EQ(text("sessions-device-1"), "macOS · " + tr("sessions.browser"));

  // A short swipe springs back and asks nothing.
  auto& swipe = find<client::SwipeToRemove>("sessions-swipe-1");
  real_input::drag(swipe, -60, 0);
  advance(300ms);
  EXPECT_EQ(sheets(), 0u);
  EXPECT_EQ(swipe.offset(), 0);

  // Dismissing the confirmation sends nothing and brings the card back.
  real_input::drag(swipe, -300, 0);
  advance(300ms);
  ASSERT_EQ(sheets(), 1u);
  EXPECT_EQ(text("sessions-remove-title"), tr("sessions.remove_title"));
  real_input::pressKey(*window, GDK_KEY_Escape);
  advance(400ms);
  ui_testing::pumpPending();
  EXPECT_EQ(requestsTo("user/removeActiveSession"), 0u);
  EXPECT_EQ(swipe.offset(), 0);

  real_input::drag(find("sessions-swipe-1"), -300, 0);
  advance(300ms);
  ASSERT_EQ(sheets(), 1u);
  click("sessions-remove-confirm");
  ASSERT_TRUE(waitForToast(ToastKind::success, tr("sessions.removed")));
  EXPECT_EQ(env->panel->journal("user/removeActiveSession")[0].body, (json{{"session_id", *laptopId}}));
  advance(300ms);
  EXPECT_FALSE(ui_testing::exists(*window, "sessions-card-1"));
  EXPECT_TRUE(shown("sessions-card-0"));
  bool stillThere = false;
  env->panel->withState([&](demo::PanelState& s) { stillThere = s.findSession(*laptopId) != nullptr; });
  EXPECT_FALSE(stillThere);
}

// Without a swipe: Tab reaches the other session's card, Delete asks, the confirmation opens on
// Cancel (Enter keeps the session), and Tab to Remove with Enter ends it.
TEST_F(AccountWindow, AnotherSessionIsEndedByKeyboard) {
  std::string laptop = env->panel->issueToken(demo::kDemoEmail, "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)");
  auto laptopId = client::SessionsModel::currentSessionIdFromToken(laptop);
  ASSERT_TRUE(laptopId);
  openFromSettings("settings-row-sessions", "sessions", "sessions-swipe-1");
  ASSERT_TRUE(async::pumpUntil([&] { return !navigator->widget().get_transition_running(); }));
  Gtk::Widget& row = find("sessions-swipe-1");
  window->unset_focus();
  bool reached = false;
  for (int i = 0; i < 20 && !reached; ++i) {
    real_input::pressKey(*window, GDK_KEY_Tab);
    reached = window->get_focus() == &row;
  }
  ASSERT_TRUE(reached) << "Tab never reaches the card";
  EXPECT_NE(client::accessibleName(row).find("macOS"), std::string::npos) << client::accessibleName(row);
  real_input::pressKey(*window, GDK_KEY_Delete);
  advance(300ms);
  ASSERT_EQ(sheets(), 1u);
  ASSERT_TRUE(window->get_focus());
  EXPECT_EQ(window->get_focus()->get_name(), "sessions-remove-cancel");
  real_input::pressKey(*window, GDK_KEY_Return);
  advance(400ms);
  ui_testing::pumpPending();
  EXPECT_EQ(requestsTo("user/removeActiveSession"), 0u);
  ASSERT_TRUE(shown("sessions-swipe-1"));

  find("sessions-swipe-1").grab_focus();
  real_input::pressKey(*window, GDK_KEY_Return);
  advance(300ms);
  ASSERT_EQ(sheets(), 1u);
  real_input::pressKey(*window, GDK_KEY_Tab, GDK_SHIFT_MASK);
  ASSERT_TRUE(window->get_focus());
  EXPECT_EQ(window->get_focus()->get_name(), "sessions-remove-confirm");
  real_input::pressKey(*window, GDK_KEY_Return);
  ASSERT_TRUE(waitForToast(ToastKind::success, tr("sessions.removed")));
  EXPECT_EQ(env->panel->journal("user/removeActiveSession")[0].body, (json{{"session_id", *laptopId}}));
}

TEST_F(AccountWindow, AFailedSessionLoadShowsTheMessageAndRetries) {
  env->panel->setFault("user/getActiveSession", demo::Fault::withStatus(500, R"({"message":"Sessions are offline"})"));
  openFromSettings("settings-row-sessions", "sessions", "sessions-error");
  EXPECT_EQ(text("sessions-error"), "Sessions are offline");
  env->panel->clearFaults();
  click("sessions-retry");
  EXPECT_TRUE(async::pumpUntil([&] { return shown("sessions-card-0"); }));
}

// ---- invitation ----

TEST_F(AccountWindow, TransferTakesWholeYuanUpToTheBalanceAndReloads) {
  openFromSettings("settings-row-invite", "invite", "invite-balance");
  EXPECT_EQ(text("invite-balance"), "\u00A512.50");
  EXPECT_EQ(text("invite-stat-rate"), "20%");
  EXPECT_TRUE(shown("invite-code-0"));
  EXPECT_TRUE(shown("invite-detail-heading"));
  const size_t loads = requestsTo("user/invite/fetch");

  click("invite-transfer");
  advance(300ms);
  ASSERT_EQ(sheets(), 1u);
  EXPECT_EQ(text("sheet-commission-balance"), "\u00A512.50");
  for (const char* refused : {"", "0", "-5", "abc", "13"}) {
    SCOPED_TRACE(refused);
    env->takeToasts();
    real_input::replaceText(entry("transfer-amount"), refused);
    click("transfer-confirm");
    EXPECT_TRUE(waitForToast(ToastKind::error, tr("invite.transfer_amount")));
  }
  EXPECT_EQ(requestsTo("user/transfer"), 0u);
  real_input::replaceText(entry("transfer-amount"), " 12 ");
  click("transfer-confirm");
  ASSERT_TRUE(waitForToast(ToastKind::success, tr("invite.transfer_success")));
  EXPECT_EQ(env->panel->journal("user/transfer")[0].body, (json{{"transfer_amount", 1200}}));
  advance(300ms);
  EXPECT_EQ(sheets(), 0u);
  ASSERT_TRUE(async::pumpUntil([&] { return requestsTo("user/invite/fetch") > loads && shown("invite-balance"); }));
  EXPECT_EQ(text("invite-balance"), "\u00A50.50");
}

TEST_F(AccountWindow, AWithdrawalNeedsAMethodAndAnAccountAndIsRefusedWhenSwitchedOff) {
  openFromSettings("settings-row-invite", "invite", "invite-balance");
  click("invite-withdraw");
  advance(300ms);
  ASSERT_EQ(sheets(), 1u);
  type("withdraw-account", "alice@example.com");
  click("withdraw-confirm");
  EXPECT_TRUE(waitForToast(ToastKind::error, tr("invite.withdraw_amount")));
  EXPECT_EQ(requestsTo("user/ticket/withdraw"), 0u);
  click("withdraw-method-1");
  click("withdraw-confirm");
  ASSERT_TRUE(waitForToast(ToastKind::success, tr("invite.withdraw_success")));
  EXPECT_EQ(env->panel->journal("user/ticket/withdraw")[0].body,
            (json{{"withdraw_account", "alice@example.com"}, {"withdraw_method", "USDT"}}));
  advance(300ms);
  EXPECT_EQ(sheets(), 0u);

  // Payouts switched off: a refresh learns it, and the button only tells.
  env->panel->withState([](demo::PanelState& s) { s.withdrawClosed = true; });
  auto* page = dynamic_cast<client::InvitePage*>(navigator->top());
  ASSERT_TRUE(page);
  const size_t loads = requestsTo("user/comm/config");
  page->model().open();
  ASSERT_TRUE(async::pumpUntil([&] { return requestsTo("user/comm/config") > loads && shown("invite-withdraw"); }));
  click("invite-withdraw");
  EXPECT_TRUE(waitForToast(ToastKind::info, tr("invite.withdraw")));
  advance(300ms);
  EXPECT_EQ(sheets(), 0u);
}

// ---- work that ends with its screen ----

// A request still out when its sheet is dismissed, or its page left, answers into nothing: no
// toast and no reload of the page beneath. The panel holds each answer back for a moment.
struct LateAnswerCase {
  const char* name;
  const char* row;       // the settings row of the page
  const char* page;
  const char* loaded;    // shown once the page has loaded
  const char* route;     // the request that is still out
  std::function<void(AccountWindow&)> send;
  bool leavePage;        // Back on the page, rather than dismissing the sheet
  const char* toastKey;  // what an answer would have toasted
  const char* reload;    // what an answer would have reloaded, if anything
};

class LateAnswer : public AccountWindow, public testing::WithParamInterface<LateAnswerCase> {
 public:
  void tap(const std::string& name) { click(name); }
  void fill(const std::string& name, const std::string& text) { entry(name).set_text(text); }
  void wait(std::chrono::milliseconds time) { advance(time); }
  void fillContent(const std::string& text) { find<Gtk::TextView>("ticket-content").get_buffer()->set_text(text); }
  void closeEveryTicket() {
    env->panel->withState([](demo::PanelState& st) {
      for (auto& t : st.tickets) t.closed = true;
    });
  }
  void removeTheOtherSession() {
    // The current session cannot be swiped: the other one can, wherever it is listed.
    real_input::drag(find(ui_testing::exists(*window, "sessions-swipe-1") ? "sessions-swipe-1" : "sessions-swipe-0"),
                     -300, 0);
    advance(300ms);
    ASSERT_EQ(sheets(), 1u);
    click("sessions-remove-confirm");
    // The confirmation slides away on the page's clock before a person reaches for Back.
    advance(300ms);
  }
};

TEST_P(LateAnswer, AnswersNothingOnceItsScreenHasGone) {
  const LateAnswerCase& c = GetParam();
  if (std::string(c.name) == "NewTicket") {
    allowNewTickets();
    closeEveryTicket();
  }
  if (std::string(c.name) == "SessionRemoval") env->panel->issueToken(demo::kDemoEmail, "Mozilla/5.0 (X11; Linux x86_64)");
  openFromSettings(c.row, c.page, c.loaded);
  const size_t reloads = c.reload ? requestsTo(c.reload) : 0;
  // The answer comes while the sheet or the page still slides out (on the page's clock, which
  // stands still until the end of the test): before the rule, that was the window in which a
  // screen already gone still toasted and reloaded. The panel keeps the request until the screen
  // has gone.
  env->panel->setFault(c.route, demo::Fault::held());
  c.send(*this);
  ASSERT_TRUE(async::pumpUntil([&] { return env->panel->heldRequests(c.route) == 1; }));
  if (c.leavePage) {
    click("page-back");
    ASSERT_TRUE(waitForTop("dashboard"));
  } else {
    ASSERT_TRUE(host->dismissTopSheet());
  }
  env->panel->releaseHeld();
  EXPECT_TRUE(async::pumpUntil([&] { return requestsTo(c.route) == 1; }));
  env->roundTrip();
  advance(400ms);
  ui_testing::pumpPending();
  EXPECT_FALSE(hasToast(ToastKind::success, tr(c.toastKey)));
  EXPECT_TRUE(env->toastsOf(ToastKind::error).empty());
  if (c.reload) {
    EXPECT_EQ(requestsTo(c.reload), reloads);
  }
}

INSTANTIATE_TEST_SUITE_P(
    SheetsAndPages, LateAnswer,
    testing::Values(
        LateAnswerCase{"Transfer", "settings-row-invite", "invite", "invite-balance", "user/transfer",
                       [](AccountWindow& w) {
                         auto& t = static_cast<LateAnswer&>(w);
                         t.tap("invite-transfer");
                         t.wait(300ms);
                         t.fill("transfer-amount", "12");
                         t.tap("transfer-confirm");
                       },
                       false, "invite.transfer_success", "user/invite/fetch"},
        LateAnswerCase{"Withdrawal", "settings-row-invite", "invite", "invite-balance", "user/ticket/withdraw",
                       [](AccountWindow& w) {
                         auto& t = static_cast<LateAnswer&>(w);
                         t.tap("invite-withdraw");
                         t.wait(300ms);
                         t.tap("withdraw-method-1");
                         t.fill("withdraw-account", "alice@example.com");
                         t.tap("withdraw-confirm");
                       },
                       false, "invite.withdraw_success", "user/invite/fetch"},
        LateAnswerCase{"NewTicket", "settings-row-tickets", "tickets", "tickets-card-0", "user/ticket/save",
                       [](AccountWindow& w) {
                         auto& t = static_cast<LateAnswer&>(w);
                         t.tap("tickets-add");
                         t.wait(300ms);
                         t.fill("ticket-subject", "Refund");
                         t.fillContent("Charged twice.");
                         t.tap("ticket-create-submit");
                       },
                       false, "ticket.submit", "user/ticket/fetch"},
        LateAnswerCase{"NewInviteCode", "settings-row-invite", "invite", "invite-balance", "user/invite/save",
                       [](AccountWindow& w) { static_cast<LateAnswer&>(w).tap("invite-generate"); }, true,
                       "invite.invite_code", "user/invite/fetch"},
        LateAnswerCase{"SessionRemoval", "settings-row-sessions", "sessions", "sessions-card-1",
                       "user/removeActiveSession",
                       [](AccountWindow& w) { static_cast<LateAnswer&>(w).removeTheOtherSession(); }, true,
                       "sessions.removed", "user/getActiveSession"}),
    [](const testing::TestParamInfo<LateAnswerCase>& info) { return std::string(info.param.name); });

// ---- a change of language ----

class LanguageSwitch;

struct LanguageCase {
  const char* name;
  const char* row;     // the settings row of the page
  const char* page;
  const char* loaded;  // shown once the page has loaded
  // From the loaded page to the screen under test, as a person gets there; then shown.
  std::function<void(LanguageSwitch&)> act;
  const char* shownAfter;
};

class LanguageSwitch : public AccountWindow, public testing::WithParamInterface<LanguageCase> {
 public:
  LanguageSwitch() { followsLocale = true; }
  void tap(const std::string& name) { click(name); }
  void tapTicket(const std::string& subject) { click("tickets-card-" + ticketCard(subject)); }
  void swipeAway(const std::string& name) {
    real_input::drag(find(name), -300, 0);
    advance(300ms);  // the card slides out on the page's clock
  }
};

std::function<void(LanguageSwitch&)> tapOn(std::string name) {
  return [name](LanguageSwitch& t) { t.tap(name); };
}
std::function<void(LanguageSwitch&)> openTicket(std::string subject) {
  return [subject](LanguageSwitch& t) { t.tapTicket(subject); };
}

// Every text of the screen (its parts drawn from the panel's data included) and of the pages
// under it reads in the chosen language, and back.
TEST_P(LanguageSwitch, LeavesNoTextInTheOldLanguage) {
  const LanguageCase& c = GetParam();
  allowNewTickets();
  // Another place signed in from a browser: its device name is partly our text.
  env->panel->issueToken(demo::kDemoEmail, "Mozilla/5.0 (X11; Linux x86_64)");
  openFromSettings(c.row, c.page, c.loaded);
  if (c.act) {
    c.act(*this);
    ASSERT_TRUE(async::pumpUntil([&] { return shown(c.shownAfter); })) << c.shownAfter;
    advance(300ms);  // a page or sheet slides in
  }
  EXPECT_THAT(languageRoundTrip(), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    PagesAndSheets, LanguageSwitch,
    testing::Values(
        LanguageCase{"InvitePage", "settings-row-invite", "invite", "invite-balance", nullptr, nullptr},
        LanguageCase{"TransferSheet", "settings-row-invite", "invite", "invite-balance", tapOn("invite-transfer"),
                     "transfer-amount"},
        LanguageCase{"WithdrawalSheet", "settings-row-invite", "invite", "invite-balance", tapOn("invite-withdraw"),
                     "withdraw-account"},
        LanguageCase{"TicketList", "settings-row-tickets", "tickets", "tickets-card-0", nullptr, nullptr},
        LanguageCase{"NewTicketSheet", "settings-row-tickets", "tickets", "tickets-card-0", tapOn("tickets-add"),
                     "ticket-subject"},
        LanguageCase{"OpenTicket", "settings-row-tickets", "tickets", "tickets-card-0", openTicket("节点连接很慢"),
                     "ticket-reply"},
        LanguageCase{"ClosedTicket", "settings-row-tickets", "tickets", "tickets-card-0", openTicket("发票申请"),
                     "ticket-closed-note"},
        LanguageCase{"Sessions", "settings-row-sessions", "sessions", "sessions-card-1", nullptr, nullptr},
        LanguageCase{"SessionRemovalSheet", "settings-row-sessions", "sessions", "sessions-card-1",
                     [](LanguageSwitch& t) { t.swipeAway("sessions-swipe-1"); }, "sessions-remove-confirm"}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace account_pages_view_test
