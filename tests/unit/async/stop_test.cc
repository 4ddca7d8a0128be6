// What a scope's hard stops (destruction, stop()) and soft stop (cancel) do to coroutines
// suspended on a GIO call, a timer, or a nested child task, and how stops reach child scopes.
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <unistd.h>

#include "async_test_support.h"

namespace {

// caseName uses these values as array indexes, so a change of order here has to be made there too.
enum class Pending { GioCall, Timer, NestedChild };
// The order is bound to caseName in the same way.
enum class Stop { ScopeDestroyed, ScopeCancelled, CancelledThenDestroyed, ScopeStopped, CancelledThenStopped,
                  ParentStopped };

// Held by shared_ptr in the test, the coroutine and the read's finish step, so it can still be
// read and written once the frame is gone.
struct Probe {
  bool started = false;
  bool ranAfterSuspension = false;
  bool sawCancelled = false;
  bool frameGone = false;
  int gioCallbacks = 0;
};

// It lives as a local in a coroutine, so its destructor runs both when the body ends and when a
// suspended frame is destroyed.
struct MarkGone {
  std::shared_ptr<Probe> probe;
  ~MarkGone() { probe->frameGone = true; }
};

using ObjectPtr = std::unique_ptr<GObject, decltype(&g_object_unref)>;
using BytesPtr = std::unique_ptr<GBytes, decltype(&g_bytes_unref)>;

// A pipe nobody writes to: a read on it stays pending until it is cancelled.
struct SilentPipe {
  SilentPipe() {
    int fds[2];
    if (!g_unix_open_pipe(fds, FD_CLOEXEC, nullptr)) throw std::runtime_error("pipe");
    // TRUE makes the stream close the read end itself, so the destructor closes only the write
    // end.
    stream = g_unix_input_stream_new(fds[0], TRUE);
    // The write end must stay open: closing it would end the read with end-of-file, and nothing
    // would be left pending.
    writeFd = fds[1];
  }
  ~SilentPipe() {
    g_object_unref(stream);
    close(writeFd);
  }
  GInputStream* stream;
  int writeFd;
};

async::Task<BytesPtr> readSome(GInputStream* stream, std::shared_ptr<Probe> probe) {
  auto start = [stream](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    g_input_stream_read_bytes_async(stream, 16, G_PRIORITY_DEFAULT, c, cb, data);
  };
  // This step holds its own reference to the probe, because it is still called for a cancelled
  // read after the awaiting frame has been destroyed.
  auto finish = [probe](GObject* src, GAsyncResult* res, GError** error) {
    ++probe->gioCallbacks;
    return BytesPtr(g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), res, error), g_bytes_unref);
  };
  BytesPtr bytes = co_await async::gio<BytesPtr>(std::move(start), std::move(finish));
  co_return bytes;
}

async::Task<void> nestedChild(std::shared_ptr<Probe> probe) {
  // Shorter than the 600 seconds the tests advance, so a timer left behind would fire and show up.
  co_await async::sleep(seconds(300));
  probe->ranAfterSuspension = true;
}

async::Task<void> waitOn(Pending pending, GInputStream* stream, std::shared_ptr<Probe> probe) {
  MarkGone guard{probe};
  // Set before the first suspension, so it tells whether the body was entered at all.
  probe->started = true;
  try {
    switch (pending) {
      case Pending::GioCall: {
        BytesPtr unused = co_await readSome(stream, probe);
        break;
      }
      case Pending::Timer:
        co_await async::sleep(seconds(300));
        break;
      case Pending::NestedChild:
        co_await nestedChild(probe);
        break;
    }
    // Reached only when the wait ends normally, which no stop may bring about.
    probe->ranAfterSuspension = true;
  } catch (const async::Cancelled&) {
    // Only a soft stop arrives here. A hard stop throws nothing into the coroutine, so it leaves
    // both this flag and the one above unset.
    probe->sawCancelled = true;
  }
}

struct StopCase {
  Pending pending;
  Stop stop;
};

class StopTable : public AsyncTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StopTable, StopsTheSuspendedCoroutine) {
  const StopCase c = GetParam();
  // Declared before the scopes so that it outlives them, since the suspended coroutine uses its
  // stream through a bare pointer.
  SilentPipe pipe;
  auto probe = std::make_shared<Probe>();
  async::Scope parent;
  auto scope = std::make_unique<async::Scope>();
  scope->follow(parent);
  scope->spawn(waitOn(c.pending, pipe.stream, probe), "stop case");
  // spawn runs the body at once up to its first suspension, without a turn of the main loop.
  ASSERT_TRUE(probe->started);
  ASSERT_EQ(scope->pending(), 1u);

  // Three ways to the same hard stop: the scope's own stop(), the same after a cancel, and a stop
  // that comes down from the parent.
  if (c.stop == Stop::ScopeStopped || c.stop == Stop::CancelledThenStopped || c.stop == Stop::ParentStopped) {
    // Cancelled first: the wake-up is posted already when the stop comes, and must resume nothing.
    if (c.stop == Stop::CancelledThenStopped) scope->cancel();
    if (c.stop == Stop::ParentStopped) parent.stop();
    else scope->stop();
    EXPECT_TRUE(scope->stopped());
    // The timer is dropped with the stop itself and does not linger until it would have been due.
    EXPECT_EQ(clock->pendingTimers(), 0u);
    clock->advance(seconds(600));
    if (c.pending == Pending::GioCall) {
      // GIO reports the cancelled read through the main loop, so the loop has to turn before the
      // count can change.
      EXPECT_TRUE(async::pumpUntil([&] { return probe->gioCallbacks == 1; }));
    }
    // Whatever was posted has had its turn.
    async::drainMainContext();
    EXPECT_FALSE(probe->ranAfterSuspension);
    EXPECT_FALSE(probe->sawCancelled);
    // The frame waits for its scope to go; nothing new starts meanwhile.
    EXPECT_FALSE(probe->frameGone);
    // A stopped scope does not even run new work up to its first suspension, unlike a scope that
    // was merely cancelled.
    auto late = std::make_shared<Probe>();
    scope->spawn(waitOn(c.pending, pipe.stream, late), "late");
    EXPECT_FALSE(late->started);
    scope.reset();
    EXPECT_TRUE(probe->frameGone);
  } else if (c.stop != Stop::ScopeCancelled) {
    // Cancelled first: the wake-up is posted already when the frame goes, and must find nothing.
    if (c.stop == Stop::CancelledThenDestroyed) scope->cancel();
    scope.reset();
    // The frame is gone on the spot; nothing that follows the suspension ever runs.
    EXPECT_TRUE(probe->frameGone);
    EXPECT_EQ(clock->pendingTimers(), 0u);
    clock->advance(seconds(600));
    if (c.pending == Pending::GioCall) {
      // GIO still calls back for the cancelled read; the callback must not reach the frame.
      EXPECT_TRUE(async::pumpUntil([&] { return probe->gioCallbacks == 1; }));
    }
    EXPECT_FALSE(probe->ranAfterSuspension);
    EXPECT_FALSE(probe->sawCancelled);
  } else {
    // The soft stop: the coroutine is woken later from the loop with Cancelled, catches it and
    // runs to its end, which is what frees the frame.
    scope->cancel();
    // Never resumed on the canceller's stack.
    EXPECT_FALSE(probe->sawCancelled);
    EXPECT_TRUE(scope->cancelled());
    EXPECT_TRUE(async::pumpUntil([&] { return probe->sawCancelled; }));
    EXPECT_FALSE(probe->ranAfterSuspension);
    EXPECT_TRUE(probe->frameGone);
    EXPECT_EQ(scope->pending(), 0u);
    EXPECT_EQ(clock->pendingTimers(), 0u);
    if (c.pending == Pending::GioCall) {
      // Even here the read calls back exactly once, so the callback is neither lost nor repeated.
      EXPECT_TRUE(async::pumpUntil([&] { return probe->gioCallbacks == 1; }));
    }
    clock->advance(seconds(600));
    EXPECT_FALSE(probe->ranAfterSuspension);
  }
}

// The names may hold only letters, digits and underscores, and must differ from one another. Timer
// with ScopeStopped takes p[1] and s[3] and gives "Timer_ScopeStopped".
std::string caseName(const testing::TestParamInfo<StopCase>& info) {
  const char* p[] = {"GioCall", "Timer", "NestedChild"};
  const char* s[] = {"ScopeDestroyed", "ScopeCancelled", "CancelledThenDestroyed", "ScopeStopped",
                     "CancelledThenStopped", "ParentStopped"};
  return std::string(p[int(info.param.pending)]) + "_" + s[int(info.param.stop)];
}

// All 18 pairs of the three waits and the six stops are listed by hand, so a new enumerator needs
// its own lines here.
INSTANTIATE_TEST_SUITE_P(
    PendingTimesStop, StopTable,
    testing::Values(StopCase{Pending::GioCall, Stop::ScopeDestroyed},
                    StopCase{Pending::GioCall, Stop::ScopeCancelled},
                    StopCase{Pending::Timer, Stop::ScopeDestroyed},
                    StopCase{Pending::Timer, Stop::ScopeCancelled},
                    StopCase{Pending::NestedChild, Stop::ScopeDestroyed},
                    StopCase{Pending::NestedChild, Stop::ScopeCancelled},
                    StopCase{Pending::GioCall, Stop::CancelledThenDestroyed},
                    StopCase{Pending::Timer, Stop::CancelledThenDestroyed},
                    StopCase{Pending::NestedChild, Stop::CancelledThenDestroyed},
                    StopCase{Pending::GioCall, Stop::ScopeStopped},
                    StopCase{Pending::Timer, Stop::ScopeStopped},
                    StopCase{Pending::NestedChild, Stop::ScopeStopped},
                    StopCase{Pending::GioCall, Stop::CancelledThenStopped},
                    StopCase{Pending::Timer, Stop::CancelledThenStopped},
                    StopCase{Pending::NestedChild, Stop::CancelledThenStopped},
                    StopCase{Pending::GioCall, Stop::ParentStopped},
                    StopCase{Pending::Timer, Stop::ParentStopped},
                    StopCase{Pending::NestedChild, Stop::ParentStopped}),
    caseName);

// The tests that start this never advance the clock, so the value never comes and a joiner can end
// only by cancellation.
async::Task<int> slowValue(int v) {
  co_await async::sleep(seconds(5));
  co_return v;
}

async::Task<void> joinExpectingCancel(async::Shared<int> shared, bool* cancelled) {
  try {
    co_await shared;
  } catch (const async::Cancelled&) {
    *cancelled = true;
  }
}

TEST_F(AsyncTest, JoinersOfWorkStoppedHardSeeCancellation) {
  async::Scope outer;
  bool joinerCancelled = false;
  auto scope = std::make_unique<async::Scope>();
  async::Shared<int> shared = scope->start(slowValue(1));
  // The joiner lives in another scope, so the reset below ends only the work it waits for. It must
  // then be told, or it would wait for good.
  outer.spawn(joinExpectingCancel(shared, &joinerCancelled));
  scope.reset();
  EXPECT_TRUE(async::pumpUntil([&] { return joinerCancelled; }));
  EXPECT_EQ(outer.pending(), 0u);
}

// A cancelled scope still starts work, and the first suspension throws Cancelled before spawn
// returns, so no turn of the loop is needed here.
TEST_F(AsyncTest, WorkStartedInACancelledScopeStopsAtItsFirstSuspension) {
  async::Scope scope;
  scope.cancel();
  auto probe = std::make_shared<Probe>();
  // No stream is needed, because the timer branch never touches it.
  scope.spawn(waitOn(Pending::Timer, nullptr, probe));
  EXPECT_TRUE(probe->sawCancelled);
  EXPECT_EQ(scope.pending(), 0u);
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

}  // namespace

namespace {

// The page owns the scope and the scope owns the coroutine, so deleting the page also destroys
// that coroutine's frame.
struct Page {
  async::Scope scope;
};

// It gets the address of the owning pointer so that it can empty it from within.
async::Task<void> closeOwnPage(std::unique_ptr<Page>* page, std::shared_ptr<Probe> probe) {
  MarkGone guard{probe};
  co_await async::sleep(seconds(1));
  // Destroying the page here would destroy the frame that is running; later is safe.
  async::deleteLater(std::move(*page));
  // Reaching this line shows that the frame outlived the hand-over.
  probe->started = true;
  // This suspension returns control to the loop, which can then delete the page and this frame
  // with it.
  co_await async::sleep(seconds(1));
  probe->ranAfterSuspension = true;
}

TEST_F(AsyncTest, ACoroutineMayEndThePageThatOwnsItsScope) {
  auto page = std::make_unique<Page>();
  auto probe = std::make_shared<Probe>();
  // Taken beforehand, since page itself is emptied while the coroutine runs.
  Page* raw = page.get();
  raw->scope.spawn(closeOwnPage(&page, probe));
  clock->advance(seconds(1));
  EXPECT_TRUE(probe->started);
  EXPECT_TRUE(probe->frameGone);
  EXPECT_FALSE(page);
  // Long enough for the second sleep to have ended, had its timer outlived the frame.
  clock->advance(seconds(5));
  EXPECT_FALSE(probe->ranAfterSuspension);
}

}  // namespace

namespace {

async::Task<void> stopOwnScope(async::Scope* scope, std::shared_ptr<Probe> probe) {
  co_await async::sleep(seconds(1));
  // What a page does that closes itself from its own coroutine.
  scope->stop();
  // stop() does not cut off code that is already running, so this line is still reached.
  probe->started = true;
  co_await async::sleep(seconds(1));
  probe->ranAfterSuspension = true;
}

TEST_F(AsyncTest, ACoroutineMayStopItsOwnScopeAndRunsNoFurtherThanItsNextSuspension) {
  async::Scope scope;
  auto probe = std::make_shared<Probe>();
  scope.spawn(stopOwnScope(&scope, probe));
  clock->advance(seconds(1));
  EXPECT_TRUE(probe->started);
  clock->advance(seconds(5));
  EXPECT_FALSE(probe->ranAfterSuspension);
  // The sleep begun after the stop leaves no timer behind either.
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

// Unlike the destroyed scope above, this one still exists, and its joiners must not have to wait
// for its end to hear of the stop.
TEST_F(AsyncTest, JoinersOfWorkStoppedSeeCancellationAtTheStop) {
  async::Scope outer;
  bool joinerCancelled = false;
  async::Scope scope;
  async::Shared<int> shared = scope.start(slowValue(1));
  outer.spawn(joinExpectingCancel(shared, &joinerCancelled));
  scope.stop();
  EXPECT_TRUE(async::pumpUntil([&] { return joinerCancelled; }));
  EXPECT_EQ(outer.pending(), 0u);
  // Work handed to a stopped scope still yields something to join, and joining it ends in
  // cancellation instead of hanging.
  async::Shared<int> late = scope.start(slowValue(2));
  bool lateCancelled = false;
  outer.spawn(joinExpectingCancel(late, &lateCancelled));
  EXPECT_TRUE(async::pumpUntil([&] { return lateCancelled; }));
}

// The stops of a parent reach its children, grandchildren included, whichever goes first.
TEST_F(AsyncTest, ChildScopesFollowTheirParentsStops) {
  auto parent = std::make_unique<async::Scope>();
  async::Scope child, grandchild, later;
  child.follow(*parent);
  grandchild.follow(child);
  // The soft stop goes down two levels but stays soft: the grandchild is cancelled and not
  // stopped.
  parent->cancel();
  EXPECT_TRUE(child.cancelled());
  EXPECT_TRUE(grandchild.cancelled());
  EXPECT_FALSE(grandchild.stopped());
  parent->stop();
  EXPECT_TRUE(grandchild.stopped());
  // A scope that follows an already stopped parent is stopped on the spot.
  later.follow(*parent);
  EXPECT_TRUE(later.stopped());

  // A child that goes first leaves its parent whole; a parent that goes first stops its children.
  auto first = std::make_unique<async::Scope>();
  auto owner = std::make_unique<async::Scope>();
  async::Scope survivor;
  first->follow(*owner);
  survivor.follow(*owner);
  first.reset();
  EXPECT_FALSE(survivor.stopped());
  owner.reset();
  EXPECT_TRUE(survivor.stopped());
  // The throw is not due to survivor being stopped, as later could follow a stopped scope above;
  // child already follows a parent.
  EXPECT_THROW(child.follow(survivor), std::logic_error);
}

}  // namespace
