/*
 * Raises three signals in its own process and checks that ExitSignals passes each to its callback
 * from the pumped main loop, in the order raised.
 */
#include <csignal>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "client/services/exit_signals.h"
#include "platform/async/run.h"

namespace client {
namespace {

TEST(ExitSignals, TermIntAndHupArriveOnTheMainLoop) {
  std::vector<int> seen;
  {
    ExitSignals signals([&](int s) { seen.push_back(s); });
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      std::size_t before = seen.size();
      // ExitSignals must be alive here: the default action of these signals would end the test
      // process.
      std::raise(sig);
      // Delivered from the loop, not from the signal handler.
      EXPECT_EQ(seen.size(), before);
      ASSERT_TRUE(async::pumpUntil([&] { return seen.size() > before; }, std::chrono::seconds(5)));
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
}

}  // namespace
}  // namespace client
