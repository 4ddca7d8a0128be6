// Pictures of the invitation, ticket and session pages with their sheets and states.
#include <gtest/gtest.h>

#include <filesystem>

#include <gtkmm/entry.h>
#include <gtkmm/textview.h>

#include "client/controllers/account/sessions_model.h"
#include "support/gui/real_input.h"
#include "gui/settings/settings_window.h"
#include "platform/ui/theme.h"

namespace account_screenshot_test {

using namespace std::chrono_literals;

namespace {

// The bool parameter is the dark scheme, so the suite's tests run once light and once dark, with a
// new fixture for each run. The pages and sheets common to both schemes are shot first. The
// loading, error and empty states come after an early return that ends the dark run.
class AccountShots : public settings_gui::SettingsWindow, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SettingsWindow::SetUp();
    // The panel's address is only known at run time, so the build values are put together here,
    // once the base SetUp has run and env can be used. The flags are the strings "true" and
    // "false", not booleans.
    auth_test::DemoPanelClient::setBuild(*env->panelClient, {
        {"dns_api_list", ""}, {"oss_api_list", ""}, {"fallback_api", env->panel->baseUrl()}, {"ua", "UA-TEST"},
        {"title", "Demo App"}, {"api_secret", ""}, {"api_prefix", "/api/v1"}, {"api_encrypt", "false"},
        {"backend_type", "V2Board"}, {"show_traffic_log", "true"}, {"show_ticket", "true"},
        {"allow_create_ticket", "true"}});
    auto& theme = ui::Theme::instance();
    theme.setBackgrounds(ui::Color::fromArgb(0xFFF2F2F7), ui::Color::fromArgb(0xFF121212));
    theme.setDark(dark());
  }
  void TearDown() override {
    // Theme::instance() is shared by the whole process and outlives this fixture, so without this
    // a dark run would leave later tests drawing dark.
    ui::Theme::instance().setDark(false);
    SettingsWindow::TearDown();
  }
  bool dark() const { return GetParam(); }
  // The scheme suffix keeps the two runs from writing over each other's pictures: "invite" becomes
  // account_invite_light or account_invite_dark. A missing file is an EXPECT failure, so the
  // remaining pictures are still taken.
  void shotOf(const std::string& screen) {
    auto path = shot("account_" + screen + (dark() ? "_dark" : "_light"));
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  }
  void back() {
    navigator->pop();
    advance(300ms);
  }
  // The row must be on the page now on top, so a test goes back to the settings page before
  // opening another row. ASSERT_TRUE returns from this helper only; the calling test body carries
  // on after a failure.
  void openRow(const std::string& row, const std::string& page) {
    click(row);
    ASSERT_TRUE(waitForTop(page));
    advance(300ms);
  }
  // Pumps the loop until the widget is shown, so that a picture is not taken before the page has
  // its data. The name is printed if the wait fails.
  void waitShown(const std::string& name) { ASSERT_TRUE(async::pumpUntil([&] { return shown(name); })) << name; }
};

TEST_P(AccountShots, TheInvitationPageAndItsSheets) {
  openSettings();
  openRow("settings-row-invite", "invite");
  waitShown("invite-balance");
  shotOf("invite");
  click("invite-transfer");
  advance(300ms);
  real_input::replaceText(entry("transfer-amount"), "10");
  shotOf("transfer_sheet");
  // Escape closes the sheet without transferring anything, which frees the page beneath for the
  // next click.
  real_input::pressKey(*window, GDK_KEY_Escape);
  advance(300ms);
  click("invite-withdraw");
  advance(300ms);
  click("withdraw-method-0");
  advance(200ms);
  real_input::replaceText(entry("withdraw-account"), "alice@example.com");
  shotOf("withdraw_sheet");
  real_input::pressKey(*window, GDK_KEY_Escape);
  advance(300ms);
  back();
  if (dark()) return;

  // The fault is set before the row is opened, because the fetch made for the opening page has to
  // meet it. Ten minutes is far more than the few hundred milliseconds the test advances, so the
  // loading state holds still for its picture.
  env->panel->setFault("user/invite/fetch", demo::Fault::delayed(10min));
  openRow("settings-row-invite", "invite");
  waitShown("invite-loading");
  shotOf("invite_loading");
  back();
  env->panel->setFault("user/invite/fetch", demo::Fault::withStatus(500, R"({"message":"Invitations are paused"})"));
  openRow("settings-row-invite", "invite");
  waitShown("invite-error");
  shotOf("invite_error");
  back();
  // The empty state needs a successful answer with nothing in it, so the 500 fault has to go
  // before the lists are cleared.
  env->panel->clearFaults();
  env->panel->withState([](demo::PanelState& s) {
    s.inviteCodes.clear();
    s.commissions.clear();
  });
  openRow("settings-row-invite", "invite");
  waitShown("invite-no-code");
  shotOf("invite_empty");
}

TEST_P(AccountShots, TheTicketListTheNewTicketSheetAndTheConversation) {
  // Both messages are stored before the ticket is opened, so the conversation already has them
  // when it loads.
  env->panel->withState([&](demo::PanelState& s) {
    demo::Ticket& open = s.tickets.front();
    s.addMessage(open, true,
                 "It is still slow between 20:00 and 23:00, mostly on the Japanese nodes. Speed tests show about 2 Mbit/s.");
    s.addStaffReply(open.id, "Thanks for the details. We moved the evening traffic to a new line; please try again tonight.");
  });
  openSettings();
  openRow("settings-row-tickets", "tickets");
  waitShown("tickets-card-0");
  shotOf("tickets");
  click("tickets-add");
  advance(300ms);
  // The untouched sheet is shot before any typing, and in the light run only.
  if (!dark()) shotOf("new_ticket_sheet_empty");
  type("ticket-subject", "Invoice for March");
  // type() looks for a Gtk::Entry, which the multi-line content field is not. It is found as a
  // Gtk::TextView instead, clicked for focus and typed into directly.
  real_input::click(find<Gtk::TextView>("ticket-content"));
  real_input::typeText(find<Gtk::TextView>("ticket-content"), "Could you send the invoice for the March order?", real_input::Reach::asItIs);
  shotOf("new_ticket_sheet");
  // Leaving by Escape sends no ticket, so the list keeps the order that the card numbers below
  // rely on.
  real_input::pressKey(*window, GDK_KEY_Escape);
  advance(300ms);
  // Newest first: the open ticket is the older one.
  click("tickets-card-1");
  ASSERT_TRUE(waitForTop("ticket"));
  // Waits for a late message rather than the first one, so the picture shows the conversation with
  // its added messages.
  waitShown("ticket-message-3");
  advance(500ms);
  shotOf("conversation");
  back();
  waitShown("tickets-card-0");
  click("tickets-card-0");
  ASSERT_TRUE(waitForTop("ticket"));
  waitShown("ticket-closed-note");
  shotOf("conversation_closed");
  // Two steps back: from the conversation to the list, then from the list to the settings page
  // where openRow() finds its row.
  back();
  back();
  if (dark()) return;

  env->panel->setFault("user/ticket/fetch", demo::Fault::delayed(10min));
  openRow("settings-row-tickets", "tickets");
  waitShown("tickets-loading");
  shotOf("tickets_loading");
  back();
  env->panel->setFault("user/ticket/fetch", demo::Fault::withStatus(500, R"({"message":"Support is offline"})"));
  openRow("settings-row-tickets", "tickets");
  waitShown("tickets-error");
  shotOf("tickets_error");
  back();
  env->panel->clearFaults();
  env->panel->withState([](demo::PanelState& s) { s.tickets.clear(); });
  openRow("settings-row-tickets", "tickets");
  waitShown("tickets-empty");
  shotOf("tickets_empty");
}

TEST_P(AccountShots, TheSessionsPageAndTheRemovalSheet) {
  env->panel->issueToken(demo::kDemoEmail, "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) Safari/605.1.15");
  env->panel->issueToken(demo::kDemoEmail, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120.0");
  env->panel->issueToken(demo::kDemoEmail, "Mozilla/5.0 (Linux; Android 14; Pixel 8)");
  env->panel->issueToken(demo::kDemoEmail, "");
  // The client's own session is recognised by the id inside its token. Its user agent is then set
  // to a fixed text, which keeps the picture the same from run to run.
  std::string own = async::blockOn(env->panelClient->getAuthToken()).value_or("");
  auto ownId = client::SessionsModel::currentSessionIdFromToken(own);
  env->panel->withState([&](demo::PanelState& s) {
    if (ownId) s.findSession(*ownId)->userAgent = "UA-TEST/1.0.0 (linux; Ubuntu 24.04)";
    // Times are in seconds: the first login is three days (259200 s) ago and each later one 5000 s
    // newer, so the fifth is 239200 s ago. The hosts count up from 10 in step, and the fourth
    // session, host 13, gets no numbered address.
    int64_t at = s.now() - 86400 * 3;
    int host = 10;
    for (auto& session : s.sessions) {
      session.ip = host == 13 ? "" : "203.0.113." + std::to_string(host);
      session.loginAt = at;
      at += 5000;
      host += 1;
    }
  });
  openSettings();
  openRow("settings-row-sessions", "sessions");
  // Cards count from 0, so card 4 is the fifth: the four sessions issued above and the client's
  // own.
  waitShown("sessions-card-4");
  shotOf("sessions");
  // A drag of 300 to the left on the second row brings up the removal sheet. Escape then closes it
  // without confirming the removal.
  real_input::drag(find("sessions-swipe-1"), -300, 0);
  advance(300ms);
  shotOf("session_removal_sheet");
  real_input::pressKey(*window, GDK_KEY_Escape);
  advance(400ms);
  back();
  if (dark()) return;

  env->panel->setFault("user/getActiveSession", demo::Fault::delayed(10min));
  openRow("settings-row-sessions", "sessions");
  waitShown("sessions-loading");
  shotOf("sessions_loading");
  back();
  env->panel->setFault("user/getActiveSession", demo::Fault::withStatus(500, R"({"message":"Sessions are offline"})"));
  openRow("settings-row-sessions", "sessions");
  waitShown("sessions-error");
  shotOf("sessions_error");
}

// The lambda names the runs by scheme, so a test ends in /light or /dark instead of /0 or /1.
INSTANTIATE_TEST_SUITE_P(Schemes, AccountShots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace

}  // namespace account_screenshot_test
