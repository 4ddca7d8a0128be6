// Tasks: failures travel to the awaiting caller, finished work costs no stack, shared results.
#include <cstdint>
#include <future>
#include <stdexcept>
#include <thread>

#include "async_test_support.h"

namespace {

// The co_return is never reached, but it makes this a coroutine, so the exception is kept in the
// task and thrown at the co_await.
async::Task<void> failsNow() { throw std::runtime_error("two levels down"); co_return; }

// The same failure after a suspension, when the frame is resumed from the main loop and no longer
// from its caller.
async::Task<void> failsLater(std::shared_ptr<async::Completion<>> gate) {
  co_await gate->wait();
  throw std::runtime_error("two levels down");
}

async::Task<int> middle(bool later, std::shared_ptr<async::Completion<>> gate) {
  if (later) co_await failsLater(gate);
  else co_await failsNow();
  co_return 1;
}

async::Task<int> top(bool later, std::shared_ptr<async::Completion<>> gate) {
  int v = co_await middle(later, gate);
  co_return v + 1;
}

TEST_F(AsyncTest, AnExceptionTwoLevelsDownReachesTheCaller) {
  for (bool later : {false, true}) {
    auto gate = std::make_shared<async::Completion<>>();
    // The gate is set from the loop, which turns only once blockOn is waiting, so the chain is
    // already suspended by then.
    if (later) async::post([gate] { gate->set(); });
    try {
      (void)async::blockOn(top(later, gate));
      ADD_FAILURE() << "no exception (later=" << later << ")";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "two levels down");
    }
  }
}

// The lowest and highest stack addresses seen so far; their difference is how far the depth has
// varied.
std::uintptr_t g_lowest = UINTPTR_MAX;
std::uintptr_t g_highest = 0;

void noteStackDepth() {
  // Only the address of this local matters: it stands for the depth of the stack at the call.
  volatile char marker = 0;
  auto here = reinterpret_cast<std::uintptr_t>(&marker);
  if (here < g_lowest) g_lowest = here;
  if (here > g_highest) g_highest = here;
}

async::Task<int> finishedAtOnce(int i) {
  noteStackDepth();
  co_return i;
}

// Both kinds of finished work are awaited: a new task on each turn, then one shared result over
// and over.
async::Task<long> awaitManyFinished(int n, async::Shared<int> done) {
  long sum = 0;
  for (int i = 0; i < n; ++i) sum += co_await finishedAtOnce(1);
  for (int i = 0; i < n; ++i) sum += co_await done;
  co_return sum;
}

TEST_F(AsyncTest, AMillionAwaitsOfFinishedTasksKeepTheStackFlat) {
  async::Scope scope;
  async::Shared<int> done = scope.start(finishedAtOnce(1));
  ASSERT_TRUE(done.done());
  // Reset here because scope.start has already run finishedAtOnce at another depth, which would
  // widen the range.
  g_lowest = UINTPTR_MAX;
  g_highest = 0;
  const int n = 1000000;
  // Each of the two loops adds n ones, which makes 2000000.
  EXPECT_EQ(async::blockOn(awaitManyFinished(n, done)), 2L * n);
  // Every child ran at the same depth: nothing piled up on the stack between awaits.
  EXPECT_LE(g_highest - g_lowest, 256u);
}

struct Runs {
  int count = 0;
};

async::Task<std::string> searchOnce(std::shared_ptr<Runs> runs, async::Completion<std::string> answer) {
  // Counted before the wait, so a second run would show even if it never got an answer.
  ++runs->count;
  std::string v = co_await answer.wait();
  co_return v;
}

async::Task<void> joiner(async::Shared<std::string> shared, std::shared_ptr<std::vector<std::string>> got) {
  std::string v = co_await shared;
  got->push_back(v);
}

TEST_F(AsyncTest, ThreeJoinersOfOneSharedGetOneRunAndTheSameResult) {
  async::Scope scope;
  auto runs = std::make_shared<Runs>();
  auto got = std::make_shared<std::vector<std::string>>();
  async::Completion<std::string> answer;
  async::Shared<std::string> shared = scope.start(searchOnce(runs, answer));
  for (int i = 0; i < 3; ++i) scope.spawn(joiner(shared, got));
  EXPECT_FALSE(shared.done());
  // The coroutine holds a copy of this Completion; setting it here wakes that copy, so the copies
  // share one state.
  answer.set("https://route.example/");
  EXPECT_TRUE(async::pumpUntil([&] { return got->size() == 3; }));
  EXPECT_EQ(runs->count, 1);
  EXPECT_EQ(*got, std::vector<std::string>(3, "https://route.example/"));
  // A late joiner gets the stored result at once.
  EXPECT_EQ(async::blockOn(shared.join()), "https://route.example/");
  EXPECT_EQ(scope.pending(), 0u);
}

async::Task<void> failing(std::string message) {
  co_await async::sleep(seconds(1));
  throw std::runtime_error(message);
}

// Two pieces of work end badly, one by throwing and one by being cancelled, and only the first may
// be reported, under the name given to spawn.
TEST_F(AsyncTest, FailuresOfSpawnedWorkReachTheHookButCancellationDoesNot) {
  std::vector<std::string> reported;
  async::setFailureHandler([&](const std::string& what, std::exception_ptr e) {
    reported.push_back(what + ": " + async::describe(e));
  });
  {
    async::Scope scope;
    scope.spawn(failing("boom"), "refresh");
    // This lets the failure happen before the cancel below, which would otherwise end that work
    // too.
    clock->advance(seconds(1));
    scope.spawn(async::sleep(seconds(10)), "waiting");
    scope.cancel();
    async::drainMainContext();
    EXPECT_EQ(scope.pending(), 0u);
  }
  // The handler is global and refers to the local list, so it has to be removed before the test
  // returns.
  async::setFailureHandler(nullptr);
  EXPECT_EQ(reported, std::vector<std::string>{"refresh: boom"});
}

int twice(int v) {
  if (v < 0) throw std::invalid_argument("negative");
  return 2 * v;
}

TEST_F(AsyncTest, RunInWorkerBringsResultAndFailureBackToTheLoop) {
  const auto loopThread = std::this_thread::get_id();
  std::thread::id workerThread;
  // Capturing by reference is sound here because blockOn does not return before the worker has
  // finished.
  int v = async::blockOn(async::runInWorker([&] {
    workerThread = std::this_thread::get_id();
    return twice(21);
  }));
  EXPECT_EQ(v, 42);
  EXPECT_NE(workerThread, loopThread);
  // The exception is thrown on the worker thread and surfaces here on the loop's thread.
  EXPECT_THROW(async::blockOn(async::runInWorker([] { return twice(-1); })), std::invalid_argument);
}

async::Task<void> waitInWorker(std::shared_future<void> released, std::shared_ptr<int> held) {
  // held is captured only so that its use count shows when the work has been destroyed.
  auto work = [released, held] { released.wait(); };
  co_await async::runInWorker(std::move(work));
}

// The program's end waits for worker threads that nobody awaits any more: they must not run on
// while the libraries they use are torn down.
TEST_F(AsyncTest, TheEndWaitsForAWorkerOutlivingItsCancelledAwaiterAndItsCapturesGoFirst) {
  std::promise<void> release;
  auto held = std::make_shared<int>(7);
  {
    async::Scope scope;
    scope.spawn(waitInWorker(release.get_future().share(), held), "worker");
    // This frees the awaiting frame but cannot interrupt the worker, which stays blocked on the
    // future.
    scope.cancel();
    async::drainMainContext();
    EXPECT_EQ(scope.pending(), 0u) << "the awaiter is let go at once";
  }
  // The worker is still blocked, so the wait has to run out and say so.
  EXPECT_FALSE(async::waitForWorkers(std::chrono::milliseconds(50)));
  release.set_value();
  EXPECT_TRUE(async::waitForWorkers(std::chrono::seconds(10)));
  // One reference is the test's own. The work must be destroyed before its worker counts as
  // finished, or its captures could be released after the program has begun to shut down.
  EXPECT_EQ(held.use_count(), 1) << "the work still held its captures when it stopped counting";
  async::drainMainContext();
}

TEST_F(AsyncTest, GioResultsAndErrorsArrive) {
  GFile* file = g_file_new_for_path("/nonexistent/for/sure");
  auto read = [file](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    g_file_load_contents_async(file, c, cb, data);
  };
  auto finish = [](GObject* src, GAsyncResult* res, GError** error) {
    char* contents = nullptr;
    gsize length = 0;
    g_file_load_contents_finish(G_FILE(src), res, &contents, &length, nullptr, error);
    // On failure contents stays null and length 0, so this makes an empty string, and g_free
    // accepts null.
    std::string text(contents ? contents : "", length);
    g_free(contents);
    return text;
  };
  try {
    (void)async::blockOn(async::gio<std::string>(read, finish));
    ADD_FAILURE() << "no error";
  } catch (const async::GioError& e) {
    EXPECT_TRUE(e.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) << e.what();
  }
  // Released only now, because the start step uses the file through a bare pointer.
  g_object_unref(file);
}

}  // namespace
