// The home page's notices: which are shown, the carousel's 4 s turn and its pauses, the popups
// shown once per version, and the fetch at open, on refresh and after a reconnect.
#include "client/services/input_limits.h"
#include "client/services/pref_keys.h"
#include "home_fixture.h"

namespace client::home_test {
namespace notices_test {

using namespace std::chrono_literals;

namespace {

using Json = nlohmann::json;

// By default a shown notice without tags, edited at 100, so its popup key is its id followed by
// ":100". show and tags are Json so that a test can pass wrong types, and a null updatedAt leaves
// the field out altogether.
Json noticeItem(int id, const std::string& title, Json show = 1, Json tags = Json::array(), Json updatedAt = 100) {
  Json n = {{"id", id}, {"title", title}, {"content", "body of " + title}, {"show", show}, {"tags", tags},
            {"created_at", 50}};
  if (!updatedAt.is_null()) n["updated_at"] = updatedAt;
  return n;
}

Json threeNotices() { return Json::array({noticeItem(1, "one"), noticeItem(2, "two"), noticeItem(3, "three")}); }

// The carousel as the page draws it: a pager that lands at once, and sheets that stay open for
// `openFor` of virtual time.
class FakeNoticeView : public NoticeView {
 public:
  explicit FakeNoticeView(HomeNotices& home) : _home(home) {}
  bool attached = true;
  Ms openFor{10s};
  std::vector<int> turns;
  // Times are virtual. closed stays at the clock's zero point until the sheet has ended.
  struct Sheet {
    std::string title;
    std::chrono::steady_clock::time_point opened, closed;
  };
  std::vector<Sheet> sheets;

  bool pagerAttached() const override { return attached; }
  // The turn is recorded before it is reported back, so turns lists every page the carousel asked
  // for, even one that setNoticeIndex would refuse.
  void turnTo(int page) override {
    turns.push_back(page);
    _home.setNoticeIndex(page);
  }
  async::Task<void> showNoticeDetail(Json n) override {
    sheets.push_back({n.value("title", ""), async::clock().steady_now(), {}});
    // The position is kept and not a reference: another sheet may be added while this one sleeps,
    // and the vector may then move its elements.
    const std::size_t at = sheets.size() - 1;
    co_await async::sleep(openFor);
    sheets[at].closed = async::clock().steady_now();
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& s : sheets) out.push_back(s.title);
    return out;
  }

 private:
  HomeNotices& _home;
};

// The notices part alone on a page of its own.
class Notices : public HomeBase {
 protected:
  void SetUp() override {
    HomeBase::SetUp();
    notices = std::make_unique<HomeNotices>(page, panel, prefs);
    view = std::make_unique<FakeNoticeView>(*notices);
    notices->setNoticeView(view.get());
  }
  void TearDown() override {
    // The notices part goes first because it holds a plain pointer to the view. The view's
    // reference back is not used while it is destroyed.
    notices.reset();
    view.reset();
    HomeBase::TearDown();
  }
  // Lets preference writes, which finish on a worker thread in real time, land as well: waits
  // for the store to have everything on disk rather than for a guessed while.
  void settleWrites() {
    // Three steps in this order: the first settle lets pending work reach its preference write,
    // the flush waits for the disk, and the second settle runs what was waiting for that write.
    settle();
    async::blockOn(prefs.flush());
    settle();
  }
  std::unique_ptr<HomeNotices> notices;
  std::unique_ptr<FakeNoticeView> view;
};

TEST_F(Notices, OnlyNoticesMarkedShownAreKeptInThePanelsOrder) {
  // Covers the forms of show: 1, true and 1.0 count as shown, while 0, false and the text "1" do
  // not. An entry that is not an object is skipped without spoiling the rest of the list.
  panel.noticesPayload = Json::array({noticeItem(1, "a", 1), noticeItem(2, "b", 0), noticeItem(3, "c", true), noticeItem(4, "d", false),
                                      noticeItem(5, "e", "1"), Json("not a map"), noticeItem(6, "f", 1.0)});
  notices->refresh();
  settle();
  std::vector<std::string> titles;
  for (const auto& n : state().notices) titles.push_back(n["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"a", "c", "f"}));
}

// Each shown notice is a carousel page and a dot: a panel that lists thousands shows the bound's
// worth, the first ones, with a warning.
TEST_F(Notices, NoticesPastTheBoundAreNotShown) {
  // A hidden notice at the front must not use up a place: the kept ones run from n1 up to the
  // bound itself, and the last five are dropped.
  Json many = Json::array({noticeItem(0, "hidden", 0)});
  for (int i = 1; i <= int(page.limits().maxNotices) + 5; ++i) many.push_back(noticeItem(i, "n" + std::to_string(i)));
  panel.noticesPayload = many;
  notices->refresh();
  settle();
  ASSERT_EQ(state().notices.size(), page.limits().maxNotices);
  EXPECT_EQ(state().notices.front()["title"], "n1");
  EXPECT_EQ(state().notices.back()["title"], "n" + std::to_string(page.limits().maxNotices));
  // One warning for the whole list, not one for each of the five dropped notices.
  EXPECT_EQ(logged("[Home] more than " + std::to_string(page.limits().maxNotices) + " notices").size(), 1u);
}

TEST_F(Notices, ThreeNoticesTurnEveryFourSecondsAndWrapAround) {
  panel.noticesPayload = threeNotices();
  notices->refresh();
  settle();
  EXPECT_TRUE(notices->noticeTimerActive());
  // Just short of the first tick; the next 100 ms reach it. Ticks at 4, 8 and 12 s then give pages
  // 1, 2 and, past the last, 0.
  advance(3900ms);
  EXPECT_TRUE(view->turns.empty());
  advance(100ms);
  advance(4s);
  advance(4s);
  EXPECT_EQ(view->turns, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(state().noticeIndex, 0);

  // The timer keeps ticking, but the tick at 16 s must ask for no turn.
  view->attached = false;
  advance(4s);
  EXPECT_EQ(view->turns.size(), 3u) << "no turn while the pager is not on screen";
}

TEST_F(Notices, OneOrNoNoticeRunsNoTimer) {
  // The order matters: the single notice is stored first, the empty list then replaces it, and the
  // object, being no list, must leave that result alone.
  for (Json payload : {Json::array({noticeItem(1, "only")}), Json::array(), Json::object({{"not", "a list"}})}) {
    panel.noticesPayload = payload;
    EXPECT_EQ(run(notices->fetchNotices()), nullptr);
    EXPECT_FALSE(notices->noticeTimerActive()) << payload;
    advance(10s);
    EXPECT_TRUE(view->turns.empty()) << payload;
  }
  EXPECT_EQ(state().notices.size(), 0u) << "the empty list replaced the single notice; the object changed nothing";
}

// Ticks fall at 4, 8, 12 and 16 s throughout. The release at 10 s ends the pause at 13 s, so the
// first turn comes at 16 s. A timer started anew at the end of the pause would turn only at 17 s
// and fail the last check.
TEST_F(Notices, APressHoldsTheCarouselUntilThreeSecondsAfterTheRelease) {
  panel.noticesPayload = threeNotices();
  notices->refresh();
  settle();
  advance(1s);
  notices->pauseNoticeTimer();  // pressed at 1 s, held past two ticks
  advance(9s);
  EXPECT_TRUE(view->turns.empty());
  notices->resumeNoticeTimer();  // released at 10 s
  advance(2s);                      // the tick at 12 s is within the 3 s
  EXPECT_TRUE(view->turns.empty());
  advance(4s);                      // 16 s
  EXPECT_EQ(view->turns, std::vector<int>{1});
}

TEST_F(Notices, ANewPauseCancelsTheResumeOfAnEarlierRelease) {
  panel.noticesPayload = threeNotices();
  notices->refresh();
  settle();
  notices->pauseNoticeTimer();
  advance(500ms);
  notices->resumeNoticeTimer();  // the pointer let go: resume due at 3.5 s
  advance(500ms);
  notices->pauseNoticeTimer();  // pressed again at 1 s and held
  advance(3s);                     // the tick at 4 s
  // Without the cancelled resume the pause would have ended at 3.5 s, and the tick at 4 s would
  // have turned the page under the pointer.
  EXPECT_TRUE(state().noticePaused) << "the earlier release must not end the new press";
  EXPECT_TRUE(view->turns.empty());

  // Leaving the tab right after a release holds it still as well.
  notices->resumeNoticeTimer();
  // Release and pause at the same moment, 4 s. The 8 s that follow pass both the cancelled resume,
  // due at 7 s, and the ticks at 8 and 12 s.
  notices->pauseNoticeTimer();
  advance(8s);
  EXPECT_TRUE(view->turns.empty());
  notices->resumeCarousel();  // back on the home tab: at once
  advance(4s);
  EXPECT_EQ(view->turns, std::vector<int>{1});
}

TEST_F(Notices, AHiddenWindowHoldsTheCarouselStillUntilShownAgain) {
  panel.noticesPayload = threeNotices();
  notices->refresh();
  settle();
  notices->windowHidden();
  // Three ticks pass unseen. They are not made up for: after the window returns, the tick at 16 s
  // turns one page only.
  advance(12s);
  EXPECT_TRUE(view->turns.empty());
  notices->windowShown();
  advance(4s);
  EXPECT_EQ(view->turns, std::vector<int>{1});
}

TEST_F(Notices, AShorterListMovesTheIndexOntoAPageThatExists) {
  panel.noticesPayload = threeNotices();
  notices->refresh();
  settle();
  // Two turns, at 4 s and 8 s, bring the carousel to its last page, the one a shorter list takes
  // away.
  advance(8s);
  ASSERT_EQ(state().noticeIndex, 2);
  panel.noticesPayload = Json::array({noticeItem(1, "one"), noticeItem(2, "two")});
  EXPECT_EQ(run(notices->fetchNotices()), nullptr);
  // Index 2 is pulled back to the last page of two, which is 1; an empty list brings it to 0.
  EXPECT_EQ(state().noticeIndex, 1);
  panel.noticesPayload = Json::array();
  EXPECT_EQ(run(notices->fetchNotices()), nullptr);
  EXPECT_EQ(state().noticeIndex, 0);
  notices->setNoticeIndex(3);
  EXPECT_EQ(state().noticeIndex, 0) << "a page that does not exist is not taken";
}

TEST_F(Notices, AFailedOrOfflineFetchKeepsWhatTheCarouselHad) {
  panel.noticesPayload = threeNotices();
  EXPECT_EQ(run(notices->fetchNotices()), nullptr);
  panel.noticesFailure = std::make_exception_ptr(Unreachable());
  EXPECT_EQ(run(notices->fetchNotices()), nullptr);
  EXPECT_EQ(state().notices.size(), 3u);
  EXPECT_EQ(logged("[Home] fetch notices failed").size(), 1u);
  EXPECT_TRUE(notices->noticeTimerActive());

  panel.noticesFailure = nullptr;
  // An empty payload stands ready, so a request sent in spite of offline mode would also show by
  // emptying the carousel.
  panel.noticesPayload = Json::array();
  panel.offline = true;
  const int calls = panel.noticeCalls;
  EXPECT_EQ(run(notices->fetchNotices()), nullptr);
  EXPECT_EQ(panel.noticeCalls, calls) << "no request in offline mode";
  EXPECT_EQ(state().notices.size(), 3u);
}

TEST(NoticeTags, ListsAndJsonTextsOnly) {
  // Entries of a real list are trimmed, and those that are not text become text: 1 gives "1" and
  // null gives an empty tag. A text counts only if it parses as a JSON list, so the bare word and
  // the text of an object give nothing.
  const std::pair<Json, std::vector<std::string>> cases[] = {
      {Json::array({" 弹窗 ", "公告"}), {"弹窗", "公告"}},
      {Json("[\"弹窗\"]"), {"弹窗"}},
      {Json("弹窗"), {}},
      {Json(""), {}},
      {Json(7), {}},
      {Json("{\"a\":1}"), {}},
      {Json::array({1, nullptr}), {"1", ""}},
  };
  for (const auto& [tags, expected] : cases) {
    EXPECT_EQ(HomeNotices::noticeTags(Json{{"tags", tags}}), expected) << tags;
  }
  EXPECT_TRUE(HomeNotices::noticeTags(Json{{"title", "x"}}).empty());
}

TEST(NoticeTags, PopupKeysAreIdAndVersion) {
  // The edit time wins over the creation time, which serves only when the former is absent. A
  // number and a text as id give the same key, and with neither time the part after the colon is
  // empty.
  EXPECT_EQ(HomeNotices::popupKey(Json{{"id", 7}, {"updated_at", 200}, {"created_at", 100}}), "7:200");
  EXPECT_EQ(HomeNotices::popupKey(Json{{"id", "7"}, {"created_at", 100}}), "7:100");
  EXPECT_EQ(HomeNotices::popupKey(Json{{"id", 7}}), "7:");
}

TEST_F(Notices, APopupIsShownOnceUntilThePanelEditsIt) {
  // Only notices 1 and 3 qualify. Notice 2 has no tag, the tag of 4 is a bare word and not a list,
  // and 5 carries the right tag but is hidden.
  panel.noticesPayload = Json::array({noticeItem(1, "popup", 1, Json::array({"弹窗"})), noticeItem(2, "plain"),
                                      noticeItem(3, "text tags", 1, Json("[\"弹窗\"]")),
                                      noticeItem(4, "not a list", 1, Json("弹窗")),
                                      noticeItem(5, "hidden popup", 0, Json::array({"弹窗"}))});
  notices->refresh();
  settleWrites();
  ASSERT_EQ(view->titles(), std::vector<std::string>{"popup"});
  advance(5s);
  EXPECT_EQ(view->titles().size(), 1u) << "the second sheet waits for the first to close";
  // Now 10 s in, the first sheet closes and the second opens; it closes in turn at 20 s, and only
  // then does popupShowing go off.
  advance(5s);
  settle();
  ASSERT_EQ(view->titles(), (std::vector<std::string>{"popup", "text tags"}));
  EXPECT_GE(view->sheets[1].opened, view->sheets[0].closed);
  advance(10s);
  EXPECT_FALSE(state().popupShowing);
  EXPECT_EQ(prefs.getStringList("popup_notices_seen"),
            (std::vector<std::string>{"1:100", "3:100"}));

  EXPECT_EQ(run(notices->fetchNotices()), nullptr);
  settleWrites();
  EXPECT_EQ(view->sheets.size(), 2u) << "seen popups do not come back";

  // The next start reads the same preference.
  home::Page nextPage{client::Toasts(toastCenter)};
  auto again = std::make_unique<HomeNotices>(nextPage, panel, prefs);
  FakeNoticeView otherView(*again);
  again->setNoticeView(&otherView);
  EXPECT_EQ(run(again->fetchNotices()), nullptr);
  settleWrites();
  EXPECT_TRUE(otherView.sheets.empty());
  // Destroyed by hand because otherView was declared later and would otherwise go first, while
  // this object still holds a pointer to it.
  again.reset();

  (*panel.noticesPayload)[0]["updated_at"] = 300;
  // The new edit time turns the key from "1:100" into "1:300", which is not in the seen list.
  // Notice 3 keeps "3:100" and stays away, so exactly one sheet is added.
  EXPECT_EQ(run(notices->fetchNotices()), nullptr);
  settleWrites();
  EXPECT_EQ(view->titles().back(), "popup") << "an edited popup shows again";
  EXPECT_EQ(view->sheets.size(), 3u);
}

// If the flag went up only after the preference write, the second pass would start in that gap and
// show both popups again.
TEST_F(Notices, APopupPassRunsFromItsFirstStepSoASecondPassShowsNothing) {
  const Json popups = Json::array({noticeItem(1, "p1", 1, Json::array({"弹窗"})), noticeItem(2, "p2", 1, Json::array({"弹窗"}))});
  std::vector<Json> list(popups.begin(), popups.end());
  async::Scope passes;
  passes.spawn(notices->maybeShowPopupNotices(list));
  // The first pass now waits for its preference write: it must already count as running.
  EXPECT_TRUE(state().popupShowing);
  passes.spawn(notices->maybeShowPopupNotices(list));
  settleWrites();
  // Longer than two sheets of 10 s, so the popups of a wrongly admitted second pass would have
  // time to appear too.
  advance(30s);
  EXPECT_EQ(view->titles(), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_FALSE(state().popupShowing);
}

TEST_F(Notices, TheSeenListKeepsTheLatestThirtyKeys) {
  std::vector<std::string> seen;
  // Fills the list to its limit of 30. The new key makes 31, so the oldest, old0:1, must go:
  // old1:1 moves to the front and 9:100 stands last.
  for (int i = 0; i < 30; ++i) seen.push_back("old" + std::to_string(i) + ":1");
  async::blockOn(prefs.setStringList("popup_notices_seen", seen));
  // Sheets close at once, so the pass can finish without the test moving the clock.
  view->openFor = 0ms;
  std::vector<Json> list{noticeItem(9, "new", 1, Json::array({"弹窗"}))};
  EXPECT_EQ(run(notices->maybeShowPopupNotices(list)), nullptr);
  auto stored = prefs.getStringList("popup_notices_seen").value_or(std::vector<std::string>{});
  ASSERT_EQ(stored.size(), 30u);
  EXPECT_EQ(stored.front(), "old1:1");
  EXPECT_EQ(stored.back(), "9:100");
}

// The controller asks its notices part for a fetch at these moments.
class NoticeFetches : public HomeTest {};

TEST_F(NoticeFetches, NoticesAreFetchedAtOpenOnALateRefreshAndAfterAReconnect) {
  controller->start();
  settle();
  EXPECT_EQ(panel.noticeCalls, 1);
  advance(299s);
  // Too early at 299 s. This refused refresh must not start the interval anew either: one second
  // later, 300 s after the fetch at open, the next refresh does fetch.
  controller->refresh();
  settle();
  EXPECT_EQ(panel.noticeCalls, 1);
  advance(1s);
  controller->refresh();
  settle();
  EXPECT_EQ(panel.noticeCalls, 2);

  panel.offline = true;
  panel.route = "https://panel.test";
  // The reconnect ends offline mode and fetches at once, although the test has let no new 300 s
  // interval pass since the last fetch.
  EXPECT_EQ(run(controller->recovery().tryReconnect(true)), nullptr);
  EXPECT_FALSE(panel.offline);
  EXPECT_EQ(panel.noticeCalls, 3);
}

}  // namespace
}  // namespace notices_test
}  // namespace client::home_test
