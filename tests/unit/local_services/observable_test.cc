/*
 * Exercises an observable value through the subscriptions that listen() hands out: set() calls
 * listeners back when the value really changes, and dropping a subscription ends its calls, even
 * in the middle of a notification or after the value is gone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "client/services/observable.h"

namespace client {
namespace {

TEST(Observable, TellsListenersOfChangesOnly) {
  Observable<int> value(1);
  std::vector<int> seen;
  auto subscription = value.listen([&](const int& v) { seen.push_back(v); });
  // Equal to the initial 1, so nobody is told; of the four writes before the reset, 2 and 3 reach
  // seen.
  value.set(1);
  value.set(2);
  value.set(2);
  value.set(3);
  EXPECT_EQ(seen, (std::vector<int>{2, 3}));
  subscription.reset();
  value.set(4);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(value.value(), 4);
}

TEST(Observable, AListenerMayLeaveWhileBeingTold) {
  Observable<int> value;
  int first = 0, second = 0;
  std::optional<Observable<int>::Subscription> b;
  auto a = value.listen([&](const int&) {
    ++first;
    b.reset();  // removes the next listener before its turn
  });
  b.emplace(value.listen([&](const int&) { ++second; }));
  value.set(5);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

TEST(Observable, SubscriptionOutlivingTheValueIsHarmless) {
  std::optional<Observable<int>::Subscription> kept;
  {
    Observable<int> value;
    kept.emplace(value.listen([](const int&) {}));
  }
  kept.reset();
}

}  // namespace
}  // namespace client
