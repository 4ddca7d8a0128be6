#pragma once
// Shared fixture of the async tests: virtual time, and a check that no coroutine frame outlives
// a test.
#include <gtest/gtest.h>

#include <memory>

#include "platform/async/async.h"

class AsyncTest : public testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
    framesBefore = async::liveTaskFrames();
  }
  void TearDown() override {
    async::drainMainContext();
    EXPECT_EQ(async::liveTaskFrames(), framesBefore) << "a coroutine frame was left behind";
    async::setClock(nullptr);
  }

  std::shared_ptr<async::VirtualClock> clock;
  long framesBefore = 0;
};

using std::chrono::milliseconds;
using std::chrono::seconds;
