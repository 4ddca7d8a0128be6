// The home page's notices against the demo panel (three shown, one of them a popup, with HTML
// and light markup): the popup opens once, the carousel turns every 4 s and holds still under
// the pointer, a tap opens the notice's rich content.
#include <gtest/gtest.h>

#include <filesystem>

#include <gtkmm/label.h>

#include "client/components/rich_content_view.h"
#include "client/screens/dash/home/home_page.h"
#include "client/screens/dash/home/notice_carousel.h"
#include "client/services/pref_keys.h"
#include "client/services/request.h"
#include "gui/auth/auth_window.h"
#include "platform/async/run.h"
#include "support/gui/real_input.h"
#include "support/gui/screenshot.h"
#include "unit/home/home_fixture.h"

namespace notices_test {

using namespace std::chrono_literals;

namespace {

class NoticesHomeOnly : public ui::Page {
 public:
  explicit NoticesHomeOnly(std::unique_ptr<client::HomePage> home) : ui::Page("home-only"), home(std::move(home)) {}
  Gtk::Widget& widget() override { return home->widget(); }
  std::unique_ptr<client::HomePage> home;
};

class HomeNotices : public auth_gui::AuthWindow {
 protected:
  void SetUp() override {
    AuthWindow::SetUp();
    async::blockOn(env->panelClient->saveAuthToken(env->panel->issueToken(demo::kDemoEmail)));
  }
  void TearDown() override {
    ui::Theme::instance().setDark(false);
    page = nullptr;
    AuthWindow::TearDown();
  }
  // The home tab with the real panel services and a scripted engine.
  void open() {
    auto home = std::make_unique<client::HomePage>(auth_gui::tr, env->toasts(), [] {},
                                                   std::make_unique<client::home_test::FakeEngine>(),
                                                   std::make_unique<client::PanelHomeServices>(*env->panelClient, ipLocation, updates),
                                                   env->prefs());
    page = home.get();
    navigator->push(std::make_unique<NoticesHomeOnly>(std::move(home)));
    showWindow();
    ASSERT_TRUE(async::pumpUntil([&] { return page->controller().state().notices.size() == 3; }));
    ASSERT_TRUE(framesUntil([&] { return carousel().pagerAttached(); }));
  }
  // Frames go by in virtual time while the panel answers in real time.
  bool framesUntil(const std::function<bool()>& done) {
    return async::pumpUntil([&] {
      advance(16ms);
      return done();
    });
  }
  void noPopups() {
    env->panel->withState([](demo::PanelState& s) {
      for (auto& n : s.notices) n.tags = nlohmann::json::array();
    });
  }
  client::NoticeCarousel& carousel() { return page->noticeCarousel(); }
  int index() const { return page->controller().state().noticeIndex; }
  std::string label(const std::string& name) { return find<Gtk::Label>(name).get_text(); }
  // Lets sheets slide, then takes the window as the X server shows it, its transitions over.
  void shot(const std::string& name) {
    advance(400ms);
    real_input::savePicture(*window, auth_gui::screenshotPath(name));
  }
  client::RichContentView& sheetBody() { return ui_testing::find<client::RichContentView>(*window, "notice-sheet-body"); }
  std::vector<std::string> bodyTexts() {
    std::vector<std::string> out;
    for (auto* l : sheetBody().labels()) out.push_back(l->get_text());
    return out;
  }

  // No lookup leaves the machine: these names resolve nowhere.
  const client::IpLocationService ipLocation{{"http://first.invalid", "http://second.invalid"}};
  client::UpdateChecker updates;
  client::HomePage* page = nullptr;
};

TEST_F(HomeNotices, APopupNoticeOpensOnceWithItsHtmlContent) {
  open();
  ASSERT_TRUE(framesUntil([&] { return host->openSheets() == 1; }));
  EXPECT_EQ(ui_testing::find<Gtk::Label>(*window, "notice-sheet-title").get_text(), "欢迎使用演示面板");
  EXPECT_EQ(sheetBody().document().kind, client::RichKind::html);
  EXPECT_EQ(bodyTexts(), (std::vector<std::string>{"这里的一切都运行在本机上。", "节点均指向 127.0.0.1", "付款页只是演示"}));
  EXPECT_NE(sheetBody().labels()[0]->get_label().find("<b>本机</b>"), std::string::npos) << "the bold part stays bold";
  shot("notice_popup_light");
  ui::Theme::instance().setDark(true);
  shot("notice_popup_dark");
  ui::Theme::instance().setDark(false);

  ASSERT_EQ(host->openSheets(), 1u);
  real_input::pressKey(*window, GDK_KEY_Escape);
  advance(400ms);
  EXPECT_EQ(host->openSheets(), 0u);
  const auto seen = env->prefs().find(client::prefkeys::popupNoticesSeen);
  ASSERT_TRUE(seen && seen->size() == 1u);
  EXPECT_EQ(seen->front().rfind("1:", 0), 0u);

  // The next fetch, and the next start, leave it closed.
  page->controller().notices().refresh();
  ASSERT_TRUE(async::pumpUntil([&] { return env->calls("user/notice/fetch").size() == 2; }));
  env->roundTrip();
  advance(400ms);
  EXPECT_EQ(host->openSheets(), 0u);
  navigator->pop();
  page = nullptr;
  ui_testing::pumpPending();
  open();
  ASSERT_TRUE(async::pumpUntil([&] { return env->calls("user/notice/fetch").size() == 3; }));
  env->roundTrip();
  advance(400ms);
  EXPECT_EQ(host->openSheets(), 0u);
}

TEST_F(HomeNotices, TheCarouselTurnsEveryFourSecondsAndHoldsStillUnderThePointer) {
  noPopups();
  open();
  EXPECT_EQ(label("notice-page-title:0"), "欢迎使用演示面板");
  EXPECT_EQ(label("notice-page-title:2"), "新套餐上线");
  EXPECT_TRUE(find("notice-dots").get_visible());
  EXPECT_EQ(index(), 0);
  shot("notice_carousel_light");

  advance(4s);
  EXPECT_EQ(index(), 1);
  advance(500ms);
  EXPECT_NEAR(carousel().offsetInPages(), 1.0, 0.01) << "the strip slid to the second notice";
  advance(4s);
  advance(4s);
  EXPECT_EQ(index(), 0) << "from the last back to the first";
  advance(4s);
  ASSERT_EQ(index(), 1);

  // The pointer on the strip.
  auto& strip = find("notice-strip");
  real_input::hover(strip);
  advance(12s);
  EXPECT_EQ(index(), 1);
  real_input::leave(strip);
  advance(2900ms);
  EXPECT_EQ(index(), 1) << "still within the 3 s after the pointer left";
  advance(4100ms);
  EXPECT_EQ(index(), 2);

  // A press held on a page.
  auto& pageWidget = find("notice-page:2");
  real_input::press(pageWidget);
  advance(12s);
  EXPECT_EQ(index(), 2);
  real_input::release(pageWidget);
  advance(7100ms);
  EXPECT_EQ(index(), 0);
  EXPECT_EQ(host->openSheets(), 1u) << "the press and release were a tap on the third notice";
  real_input::pressKey(*window, GDK_KEY_Escape);
  ui::Theme::instance().setDark(true);
  advance(500ms);
  shot("notice_carousel_dark");
}

TEST_F(HomeNotices, ATapOpensTheNoticesMarkupAndADotTurnsToItsPage) {
  noPopups();
  open();
  page->controller().notices().pauseNoticeTimer();  // the dots, not the timer, turn the pages here
  auto& dots = find("notice-dots");
  // Three dots of 3 + width + 3: the first long (16), so the second's slot starts 22 in.
  const double ui = ui::Theme::instance().scale();
  const double start = (dots.get_allocated_width() / ui - (3 * 6 + 16 + 2 * 5)) / 2;
  real_input::click(dots, {(start + 27) * ui, 6 * ui}, real_input::Reach::asItIs);
  advance(400ms);
  ASSERT_EQ(index(), 1);
  EXPECT_NEAR(carousel().offsetInPages(), 1.0, 0.01);

  real_input::click(find("notice-page:1"));
  ASSERT_TRUE(framesUntil([&] { return host->openSheets() == 1; }));
  EXPECT_EQ(ui_testing::find<Gtk::Label>(*window, "notice-sheet-title").get_text(), "维护通知");
  EXPECT_EQ(sheetBody().document().kind, client::RichKind::markdown);
  EXPECT_EQ(bodyTexts(), (std::vector<std::string>{"周六维护", "02:00 至 04:00 部分节点不可用", "无需 任何操作"}));
  shot("notice_sheet_light");
  ui::Theme::instance().setDark(true);
  shot("notice_sheet_dark");
}

TEST_F(HomeNotices, ASwipeTurnsOnePageAndANoticeWithoutATitleStillOpens) {
  noPopups();
  env->panel->withState([](demo::PanelState& s) { s.notices[1].title = "  "; });
  open();
  page->controller().notices().pauseNoticeTimer();
  auto& strip = find("notice-strip");
  // A touchpad's sideways swipe: turns of the sideways wheel.
  auto swipe = [&](double dx) { real_input::scrollSideways(strip, dx > 0 ? 1 : -1); };
  swipe(1.5);
  swipe(1.5);  // the same swipe still turning: no second page
  advance(500ms);
  EXPECT_EQ(index(), 1);
  EXPECT_EQ(label("notice-page-title:1"), "");
  swipe(-2);
  advance(500ms);
  EXPECT_EQ(index(), 0);
  swipe(-2);
  advance(500ms);
  EXPECT_EQ(index(), 0) << "no page before the first";

  swipe(1.5);
  advance(500ms);
  real_input::click(find("notice-page:1"));
  ASSERT_TRUE(framesUntil([&] { return host->openSheets() == 1; }));
  EXPECT_FALSE(ui_testing::exists(*window, "notice-sheet-title")) << "no title row for a blank title";
  EXPECT_EQ(sheetBody().document().kind, client::RichKind::markdown);
}

// A person drags the strip sideways to turn it: the press starts on a page, but a press that
// travels that far is a drag, never a tap that opens the notice.
TEST_F(HomeNotices, DraggingTheStripSidewaysTurnsThePageAndOpensNoNotice) {
  noPopups();
  open();
  page->controller().notices().pauseNoticeTimer();
  auto& strip = find("notice-strip");
  ASSERT_EQ(index(), 0);
  real_input::drag(find("notice-page:0"), -strip.get_allocated_width() / 3.0, 0);
  advance(500ms);
  EXPECT_EQ(host->openSheets(), 0u) << "the drag opened the notice";
  EXPECT_EQ(index(), 1);
  real_input::drag(find("notice-page:1"), strip.get_allocated_width() / 3.0, 4);
  advance(500ms);
  EXPECT_EQ(host->openSheets(), 0u);
  EXPECT_EQ(index(), 0);
  // A press that shakes by a pixel or two is still a tap.
  real_input::drag(find("notice-page:0"), 2, 1);
  EXPECT_TRUE(framesUntil([&] { return host->openSheets() == 1; }));
}

}  // namespace

}  // namespace notices_test
