// attempt(): a failure is kept for after the catch, a cancellation goes on up.
#include <stdexcept>
#include <string>

#include "async_test_support.h"

namespace {

async::Task<int> answers(int v) { co_return v; }
async::Task<int> fails() {
  throw std::runtime_error("no route");
  co_return 0;
}
async::Task<void> failsVoid() {
  throw std::runtime_error("disk full");
  co_return;
}

TEST_F(AsyncTest, AttemptKeepsTheValueOrTheFailure) {
  auto good = async::blockOn(async::attempt(answers(7)));
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);

  auto bad = async::blockOn(async::attempt(fails()));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.describe(), "no route");
  EXPECT_THROW((void)bad.value(), std::runtime_error);

  auto badVoid = async::blockOn(async::attempt(failsVoid()));
  EXPECT_FALSE(badVoid);
  EXPECT_THROW(badVoid.rethrow(), std::runtime_error);
}

// The awaiting coroutine must not carry on as though the work had merely failed once its scope
// was cancelled: that is how a page that left would still act on a late answer.
async::Task<void> actsAfterAttempt(std::shared_ptr<async::Completion<>> gate, bool* actedOnFailure) {
  auto waited = [](std::shared_ptr<async::Completion<>> g) -> async::Task<void> { co_await g->wait(); };
  auto outcome = co_await async::attempt(waited(gate));
  if (!outcome) *actedOnFailure = true;
}

TEST_F(AsyncTest, AttemptLetsACancellationThrough) {
  auto gate = std::make_shared<async::Completion<>>();
  bool actedOnFailure = false;
  async::Scope scope;
  scope.spawn(actsAfterAttempt(gate, &actedOnFailure), "attempt under cancel");
  async::drainMainContext();
  scope.cancel();
  async::drainMainContext();
  EXPECT_FALSE(actedOnFailure);
}

}  // namespace
