#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/controllers/home/page.h"
#include "client/controllers/settings/log_page_model.h"
#include "client/services/app_toast.h"
#include "client/services/log_buffer.h"
#include "client/services/toast_center.h"
#include "platform/async/virtual_clock.h"

namespace client {
namespace toast_center_test {

using namespace std::chrono_literals;

namespace {

using Phase = ToastCenter::Phase;

struct Event {
  int id;
  Phase phase;
  std::chrono::milliseconds at;
};

class ToastTiming : public testing::Test {
 protected:
  void SetUp() override {
    _clock = std::make_shared<async::VirtualClock>();
    async::setClock(_clock);
    _center = std::make_unique<ToastCenter>();
    _sub = _center->changed.subscribe([this](const ToastCenter::Toast& t) {
      _events.push_back({t.id, t.phase, _now});
    });
  }
  void TearDown() override {
    _sub.reset();
    _center.reset();
    async::setClock(nullptr);
  }

  void advanceTo(std::chrono::milliseconds t) {
    // In small steps so that each event is stamped with the time it happened.
    while (_now < t) {
      _now += 1ms;
      _clock->advance(1ms);
    }
  }
  Phase phaseOf(int id) const {
    auto t = _center->find(id);
    return t ? t->phase : Phase::removed;
  }
  int removals(int id) const {
    int n = 0;
    for (const auto& e : _events) n += e.id == id && e.phase == Phase::removed;
    return n;
  }
  std::chrono::milliseconds when(int id, Phase phase) const {
    for (const auto& e : _events) {
      if (e.id == id && e.phase == phase) return e.at;
    }
    return -1ms;
  }

  std::shared_ptr<async::VirtualClock> _clock;
  std::unique_ptr<ToastCenter> _center;
  Subscription _sub;
  std::vector<Event> _events;
  std::chrono::milliseconds _now{0};
};

TEST_F(ToastTiming, EachKindStaysItsTimeThenLeavesFor200ms) {
  struct Case {
    ToastKind kind;
    std::chrono::milliseconds stay;
  };
  const Case cases[] = {{ToastKind::success, 3000ms},
                        {ToastKind::info, 3000ms},
                        {ToastKind::warning, 3000ms},
                        {ToastKind::error, 4000ms}};
  for (const auto& c : cases) {
    _events.clear();
    auto start = _now;
    int id = _center->show(c.kind, "text");
    EXPECT_EQ(phaseOf(id), Phase::entering);
    advanceTo(start + 10s);
    // The entrance is part of the time shown, not added to it.
    EXPECT_EQ(when(id, Phase::shown), start + 260ms);
    EXPECT_EQ(when(id, Phase::leaving), start + c.stay);
    EXPECT_EQ(when(id, Phase::removed), start + c.stay + 200ms);
    EXPECT_EQ(removals(id), 1);
    EXPECT_TRUE(_center->toasts().empty());
  }
}

TEST_F(ToastTiming, AGivenDurationReplacesTheDefault) {
  int id = _center->show(ToastKind::error, "x", 1500ms);
  advanceTo(2s);
  EXPECT_EQ(when(id, Phase::leaving), 1500ms);
  EXPECT_EQ(when(id, Phase::removed), 1700ms);
}

TEST_F(ToastTiming, ATapDismissesOnceAndTheTimerNeverFiresLater) {
  int id = _center->show(ToastKind::success, "saved");
  advanceTo(500ms);
  _center->dismiss(id);
  EXPECT_EQ(phaseOf(id), Phase::leaving);
  advanceTo(600ms);
  // A second tap while it is leaving changes nothing: it still goes exactly 200 ms after the
  // first one.
  _center->dismiss(id);
  advanceTo(10s);
  EXPECT_EQ(when(id, Phase::removed), 700ms);
  EXPECT_EQ(removals(id), 1);
  int leavings = 0;
  for (const auto& e : _events) leavings += e.phase == Phase::leaving;
  EXPECT_EQ(leavings, 1);
  // And a tap after removal is ignored.
  _center->dismiss(id);
  EXPECT_EQ(removals(id), 1);
}

TEST_F(ToastTiming, ATapDuringTheEntranceSkipsTheShownPhase) {
  int id = _center->show(ToastKind::info, "x");
  advanceTo(100ms);
  _center->dismiss(id);
  advanceTo(5s);
  EXPECT_EQ(when(id, Phase::shown), -1ms);
  EXPECT_EQ(when(id, Phase::removed), 300ms);
}

TEST_F(ToastTiming, OverlappingToastsKeepTheirOwnTimers) {
  int first = _center->show(ToastKind::success, "one");
  advanceTo(1s);
  int second = _center->show(ToastKind::success, "two");
  auto onScreen = _center->toasts();
  ASSERT_EQ(onScreen.size(), 2u);
  // Oldest first: the newest is drawn on top.
  EXPECT_EQ(onScreen.front().id, first);
  EXPECT_EQ(onScreen.back().id, second);
  advanceTo(3200ms);
  EXPECT_EQ(phaseOf(first), Phase::removed);
  EXPECT_EQ(phaseOf(second), Phase::shown);
  advanceTo(4200ms);
  EXPECT_EQ(phaseOf(second), Phase::removed);
}

using Shown = std::vector<std::pair<ToastKind, std::string>>;

Shown shownOn(const ToastCenter& center) {
  Shown out;
  for (const auto& t : center.toasts()) out.emplace_back(t.kind, t.message);
  return out;
}

// Two clients in one process (two windows, two test fixtures) each keep their own toasts: what a
// page or model handed one center shows there and never in the other, whichever center was made
// last and whichever showed last.
TEST(ToastCenters, TwoSideBySideKeepTheirOwnToasts) {
  auto clock = std::make_shared<async::VirtualClock>();
  async::setClock(clock);
  {
    ToastCenter a, b;
    const Toasts toA(a), toB(b);
    // The debug-log page's model says so when there is nothing to copy.
    LogBuffer empty;
    const Translate keys = [](const std::string& key) { return key; };
    LogPageModel logOnA(keys, toA, empty), logOnB(keys, toB, empty);
    home::Page homeOnA(toA), homeOnB(toB);

    const struct Step {
      const char* what;
      std::function<void()> show;
      Shown onA, onB;
    } steps[] = {
        {"the log model handed b", [&] { (void)logOnB.copyAll(); }, {}, {{ToastKind::info, "error_page.no_log"}}},
        {"the log model handed a", [&] { (void)logOnA.copyAll(); }, {{ToastKind::info, "error_page.no_log"}}, {}},
        {"the home page handed a", [&] { homeOnA.toasts().warning("home a"); }, {{ToastKind::warning, "home a"}}, {}},
        {"the home page handed b", [&] { homeOnB.toasts().error("home b"); }, {}, {{ToastKind::error, "home b"}}},
        {"a copy of a's handle", [&, copy = toA] { copy.success("copy of a"); }, {{ToastKind::success, "copy of a"}}, {}},
        {"b's handle", [&] { toB.info("b again"); }, {}, {{ToastKind::info, "b again"}}},
    };
    Shown onA, onB;
    for (const Step& step : steps) {
      step.show();
      onA.insert(onA.end(), step.onA.begin(), step.onA.end());
      onB.insert(onB.end(), step.onB.begin(), step.onB.end());
      EXPECT_EQ(shownOn(a), onA) << step.what;
      EXPECT_EQ(shownOn(b), onB) << step.what;
    }

    // Each center's toasts run out on their own timers; the other's stay.
    b.dismiss(b.toasts().front().id);
    clock->advance(ToastCenter::exitDuration);
    EXPECT_EQ(b.toasts().size(), onB.size() - 1);
    EXPECT_EQ(shownOn(a), onA);
  }
  async::setClock(nullptr);
}

}  // namespace
}  // namespace toast_center_test
}  // namespace client
