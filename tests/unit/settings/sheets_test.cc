/*
 * Checks the password sheet, the traffic log and the log page through their models. The password
 * and traffic tests talk to the demo panel as a signed-in user, while the log page tests need no
 * panel. Two of the log page tests write to the one buffer from test_log, so they empty it before
 * use and depend on nothing else logging meanwhile. The model shows a snapshot of that buffer,
 * which moves on only with refresh() or clearAll().
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "client/controllers/settings/change_password_model.h"
#include "client/controllers/settings/log_page_model.h"
#include "client/controllers/settings/traffic_log_model.h"
#include "client/services/app_logger.h"
#include "client/services/base64.h"
#include "client/services/request.h"
#include "settings_fixture.h"
#include "support/core/test_log.h"

namespace {

using client::ToastKind;

// Signs in and builds the sheet's model before each test. The model's close callback only counts,
// so closes tells whether the sheet would have gone away.
class ChangePassword : public settings_test::SignedIn {
 protected:
  void SetUp() override {
    start();
    model = std::make_unique<client::ChangePasswordModel>(*env->panelClient, auth_test::keyAsText,
                                                          client::Toasts(env->toastCenter), [this] { ++closes; });
  }
  // A test may have dropped the model already; resetting an empty pointer does nothing.
  void TearDown() override {
    model.reset();
    SignedIn::TearDown();
  }
  // Waits for the whole run, unlike the model's own submit, which returns while the request is
  // still under way.
  void submit(std::string o, std::string n, std::string c) { async::blockOn(model->run(o, n, c)); }
  // Reads the panel's record, so the tests see what was really changed and not what the client
  // reports.
  std::string accountPassword() {
    std::string password;
    env->panel->withState([&](demo::PanelState& s) { password = s.findAccount(demo::kDemoEmail)->password; });
    return password;
  }

  std::unique_ptr<client::ChangePasswordModel> model;
  int closes = 0;
};

TEST_F(ChangePassword, FieldsAreCheckedBeforeAnyRequest) {
  struct Case {
    std::string old, fresh, confirmation, toast;
  };
  // Blanks alone count as unfilled in the old and the new password, even when the confirmation
  // repeats them. An empty confirmation beside a filled password is a mismatch instead.
  for (const Case& c : {
           Case{"", "new-password-1", "new-password-1", "settings.fill_password"},
           Case{auth_test::kPassword, "   \t", "   \t", "settings.fill_password"},
           Case{" \n", "new-password-1", "new-password-1", "settings.fill_password"},
           Case{auth_test::kPassword, "new-password-1", "", "settings.password_mismatch"},
           Case{auth_test::kPassword, "new-password-1", "new-password-2", "settings.password_mismatch"},
           // Blanks belong to the password: a confirmation without them differs.
           Case{auth_test::kPassword, " new-password-1 ", "new-password-1", "settings.password_mismatch"},
       }) {
    // The brackets make leading and trailing blanks visible in a failure.
    SCOPED_TRACE(c.toast + " [" + c.fresh + "]");
    env->takeToasts();
    submit(c.old, c.fresh, c.confirmation);
    EXPECT_EQ(toasts(ToastKind::error), std::vector<std::string>{c.toast});
  }
  // Asked once after the loop, as the journal covers all the rows together.
  EXPECT_TRUE(env->calls("user/changePassword").empty());
  EXPECT_EQ(closes, 0);
}

TEST_F(ChangePassword, AWrongOldPasswordShowsThePanelsMessageAndKeepsTheSheet) {
  submit("not-the-password", "new-password-1", "new-password-1");
  EXPECT_EQ(toasts(ToastKind::error), std::vector<std::string>{"旧密码有误"});
  // The flag has to fall after a refusal, so that the sheet left open can be used again.
  EXPECT_FALSE(model->submitting.value());
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(accountPassword(), auth_test::kPassword);
}

TEST_F(ChangePassword, SuccessClosesTheSheetAndSendsThePasswordsAsTyped) {
  // Blanks at both ends and inside, so that trimming anywhere on the way would show in the panel's
  // record.
  const std::string fresh = " new password 1 ";
  submit(auth_test::kPassword, fresh, fresh);
  EXPECT_EQ(env->calls("user/changePassword").size(), 1u);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(toasts(ToastKind::success), std::vector<std::string>{"settings.password_changed"});
  // The panel's record is what was typed, blanks included.
  EXPECT_EQ(accountPassword(), fresh);
  // Still signed in.
  EXPECT_EQ(async::blockOn(env->panelClient->getAuthToken()), token);
}

TEST_F(ChangePassword, AnAnswerAfterTheSheetClosedShowsNothing) {
  // The panel takes the request but holds its answer until releaseHeld, which leaves time to close
  // the sheet in between.
  env->panel->setFault("user/changePassword", demo::Fault::held());
  model->submit(auth_test::kPassword, "new-password-1", "new-password-1");
  // Up as soon as submit returns; the second press below is ignored because of it.
  EXPECT_TRUE(model->submitting.value());
  // A second press while it runs sends nothing more.
  model->submit(auth_test::kPassword, "new-password-1", "new-password-1");
  // The sheet closes, and its model with it, while the panel has the request in hand.
  ASSERT_TRUE(async::pumpUntil([&] { return env->panel->heldRequests("user/changePassword") == 1; }));
  // From here the answer has no model to report to. Dropping it must neither stop the change on
  // the panel nor let a toast or a close through.
  model.reset();
  env->panel->releaseHeld();
  ASSERT_TRUE(async::pumpUntil([&] { return env->calls("user/changePassword").size() == 1; }));
  EXPECT_EQ(accountPassword(), "new-password-1") << "the panel did change it";
  // That nothing is shown means something only after a late answer has had its chance to arrive,
  // so this comes between the release and the checks.
  env->roundTrip();
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(toasts(ToastKind::success).empty());
  EXPECT_TRUE(toasts(ToastKind::error).empty());
  EXPECT_EQ(env->calls("user/changePassword").size(), 1u);
}

class TrafficLog : public settings_test::SignedIn {};

TEST_F(TrafficLog, RecordsAreReadAsThePanelSendsThem) {
  auto records = client::TrafficLogModel::recordsOf(nlohmann::json::parse(R"([
    {"u": 1536, "d": 0, "record_at": 86400, "server_rate": 1.5},
    {"u": 10.9, "d": "2048"},
    {"u": "many", "d": null, "record_at": 0, "server_rate": "1.00"},
    "not a record",
    {"server_rate": 2}
  ])"));
  // Five entries give four records: the bare string is skipped, so records[3] is the fifth entry.
  // Numbers may come as text, "2048" being read as 2048; 10.9 is cut to 10, and "many" becomes 0.
  // The rate is kept as text, so "1.00" keeps its zeros, and a missing one is "1".
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].u, 1536);
  EXPECT_EQ(records[0].d, 0);
  EXPECT_EQ(records[0].rate, "1.5");
  EXPECT_EQ(records[1].u, 10);
  EXPECT_EQ(records[1].d, 2048);
  EXPECT_EQ(records[1].recordAt, 0);
  EXPECT_EQ(records[1].rate, "1");
  EXPECT_EQ(records[2].u, 0);
  EXPECT_EQ(records[2].rate, "1.00");
  EXPECT_EQ(records[3].rate, "2");
  // Anything but a list, or no data at all, gives no records instead of an error.
  EXPECT_TRUE(client::TrafficLogModel::recordsOf(nlohmann::json::object()).empty());
  EXPECT_TRUE(client::TrafficLogModel::recordsOf(std::nullopt).empty());
  // The test main pins the time zone to UTC.
  EXPECT_EQ(client::TrafficLogModel::formatDate(0), "1970-01-01");
  // 1767225600 is 20454 days of 86400 seconds, exactly midnight UTC; a time zone west of it would
  // give the day before.
  EXPECT_EQ(client::TrafficLogModel::formatDate(1767225600), "2026-01-01");
}

TEST_F(TrafficLog, LoadsFromThePanelAndShowsAFailureInPlace) {
  start();
  client::TrafficLogModel model(*env->panelClient, auth_test::keyAsText);
  // Loading is set from construction on, so the page does not look empty before the first load.
  EXPECT_TRUE(model.loading);
  async::blockOn(model.load());
  EXPECT_FALSE(model.loading);
  EXPECT_FALSE(model.error);
  // The number of demo records is left open; it is kept to show that a failed load leaves them in
  // place.
  const auto loaded = model.records.size();
  EXPECT_GT(loaded, 0u);

  answer("user/stat/getTrafficLog", 500, R"({"message":"stats offline"})");
  // load() both keeps the message for the page and throws to its caller.
  EXPECT_THROW(async::blockOn(model.load()), std::runtime_error);
  EXPECT_EQ(model.error, "stats offline");
  EXPECT_EQ(model.records.size(), loaded);

  // An answer that arrives but holds no list counts as a success: it clears the error and, unlike
  // the failure above, empties the records.
  answer("user/stat/getTrafficLog", 200, R"({"data":{"not":"a list"}})");
  async::blockOn(model.load());
  EXPECT_FALSE(model.error);
  EXPECT_TRUE(model.records.empty());
}

// Unpacks a gzip stream held in memory, with a failed check if it is damaged or cut short.
std::string gunzip(const std::string& data) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer in place of its own
  // format.
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  // zlib's input pointer is not const here, but inflate only reads through it, so the cast changes
  // nothing in data.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[4096];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is the room left over: with 4000 of the 4096 bytes unused, 96 are appended.
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  // The loop ends on anything but Z_OK. A complete stream ends with Z_STREAM_END; one cut short
  // runs out of input and ends with an error code, which fails here.
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

TEST(LogPage, ShowsASnapshotAndCopiesTheCompressedExport) {
  client::ToastCenter toasts;
  auto& buffer = test_log::buffer();
  buffer.clear();
  client::LogPageModel model(auth_test::keyAsText, client::Toasts(toasts), test_log::buffer());
  // With nothing logged there is nothing to copy: no text comes back, and the toast says why.
  EXPECT_EQ(model.copyAll(), std::nullopt);
  EXPECT_EQ(auth_test::takeToasts(toasts), std::vector<std::string>{"error_page.no_log"});

  client::appLogger.w("[Test] first");
  // A message with a line break is still one record, hence the two entries below.
  client::appLogger.e("[Test] second\nwith a line below");
  model.refresh();
  ASSERT_EQ(model.shownEntries().size(), 2u);
  client::appLogger.i("[Test] after the snapshot");
  EXPECT_EQ(model.shownEntries().size(), 2u);

  auto copied = model.copyAll();
  ASSERT_TRUE(copied);
  EXPECT_EQ(auth_test::takeToasts(toasts), std::vector<std::string>{"error_page.log_copied"});
  auto bytes = client::base64DecodeStrict(*copied);
  ASSERT_TRUE(bytes);
  // The copied text is base64 around gzip. It is compared with the export of the buffer, not with
  // the two shown entries, as a record was logged after the snapshot.
  EXPECT_EQ(gunzip(*bytes), buffer.exportText());

  model.clearAll();
  EXPECT_TRUE(model.shownEntries().empty());
  EXPECT_TRUE(buffer.entries().empty());
  EXPECT_EQ(auth_test::takeToasts(toasts), std::vector<std::string>{"error_page.no_log"});
}

TEST(LogPage, ARefreshKnowsWhichShownRecordsTheRingLetGo) {
  using client::LogEntry;
  using client::LogLevel;
  const auto t0 = std::chrono::system_clock::time_point(std::chrono::seconds(1767254400));
  // Time and text both follow from i, so the same i gives equal records in different ranges.
  auto entry = [&](int i) { return LogEntry(t0 + std::chrono::milliseconds(i), LogLevel::info, "r" + std::to_string(i)); };
  auto range = [&](int from, int to) {
    std::vector<LogEntry> out;
    for (int i = from; i < to; ++i) out.push_back(entry(i));
    return out;
  };
  struct Case {
    const char* name;
    std::vector<LogEntry> before, after;
    std::size_t dropped;
  };
  std::vector<LogEntry> sameTextLater = range(0, 3);
  // Same text, but a second later, so it is another record. The first two are still equal to those
  // shown, yet all three count as dropped: equal records at the front do not make it the same log.
  sameTextLater[2].time += std::chrono::seconds(1);
  // With 0 to 4 shown and 2 to 8 now in the ring, records 2, 3 and 4 remain and two are dropped.
  // With 5 to 9 nothing is left of them, so all five go.
  const Case cases[] = {
      {"first snapshot", {}, range(0, 5), 0},
      {"nothing new", range(0, 5), range(0, 5), 0},
      {"new records below", range(0, 5), range(0, 8), 0},
      {"the ring moved on by two", range(0, 5), range(2, 9), 2},
      {"all of it moved on", range(0, 5), range(5, 10), 5},
      {"cleared", range(0, 5), {}, 5},
      {"cleared and filled again", range(0, 3), sameTextLater, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client::LogPageModel::droppedFront(c.before, c.after), c.dropped) << c.name;
  }
}

// The list holds rows for the newest records and those scrolled up to; each refresh says which
// rows at its top go and how many records come at its end, so that the rows kept line up with
// the same records.
TEST(LogPage, ARefreshListsTheNewestRecordsAndKeepsTheRowsOfTheOthersInPlace) {
  using Change = client::LogPageModel::ListChange;
  constexpr std::size_t first = client::LogPageModel::kFirstListed;
  constexpr std::size_t ring = client::LogBuffer::kCapacity;
  auto& buffer = test_log::buffer();
  buffer.clear();
  int serial = 0;
  auto log = [&](std::size_t count) {
    // The serial number runs on across the steps, so no two records have the same text.
    for (std::size_t i = 0; i < count; ++i) buffer.add(client::LogLevel::info, "r" + std::to_string(++serial));
  };
  client::ToastCenter toasts;
  client::LogPageModel model(auth_test::keyAsText, client::Toasts(toasts), test_log::buffer());
  struct Step {
    const char* name;
    std::size_t logged;
    bool clear, scrolledToTheTop;
    Change change;
    std::size_t listed;
  };
  // Each step starts from the list the step before left. A change is the rows gone from the top
  // and the records added at the end, so listed is the old count less the first plus the second:
  // first + 1 with {0, first - 1} gives 2 * first. From a first screenful of new records on, the
  // whole list is replaced.
  const Step steps[] = {
      {"a few records", 5, false, false, {0, 5}, 5},
      {"the ring full", ring - 5, false, false, {5, first}, first},
      {"one new", 1, false, false, {0, 1}, first + 1},
      {"nothing new", 0, false, false, {0, 0}, first + 1},
      {"fewer new than a first screenful", first - 1, false, false, {0, first - 1}, 2 * first},
      {"a first screenful new: starts over", first, false, false, {2 * first, first}, first},
      {"every record listed, three new", 3, false, true, {3, 3}, ring},
      {"all of the ring new", ring, false, true, {ring, first}, first},
      {"cleared", 0, true, false, {first, 0}, 0},
  };
  for (const Step& step : steps) {
    if (step.clear) buffer.clear();
    if (step.scrolledToTheTop) {
      // listOlder returns how many rows it added, so zero means that the oldest record is listed.
      while (model.listOlder() > 0) {
      }
      ASSERT_EQ(model.listed(), model.shownEntries().size()) << step.name;
    }
    log(step.logged);
    model.refresh();
    EXPECT_EQ(model.lastChange(), step.change) << step.name;
    EXPECT_EQ(model.listed(), step.listed) << step.name;
  }
  // What listOlder adds stops at the oldest record.
  log(first + client::LogPageModel::kListedPerStep + 1);
  // The buffer was empty, so the refresh lists the newest first records and leaves kListedPerStep
  // + 1 older ones: one full step, then a single record, then none.
  model.refresh();
  EXPECT_EQ(model.listOlder(), client::LogPageModel::kListedPerStep);
  EXPECT_EQ(model.listOlder(), 1u);
  EXPECT_EQ(model.listOlder(), 0u);
  // The buffer is shared with other tests, so it is left empty.
  buffer.clear();
}

}  // namespace
