// The system-proxy plug-in's tool runner: a tool that hangs is killed at its limit and the
// batch goes on; answers come in the order of the batches.
#include "plugins/proxy_manager/command_runner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "support/env/test_env.h"
#include "platform/async/run.h"

namespace {

using engine::CommandOutcome;
using engine::CommandRunner;

TEST(CommandRunner, KillsAToolThatOutstaysItsLimitAndRunsTheNext) {
  // A small limit: the tool below would otherwise run for a minute.
  CommandRunner runner(std::chrono::milliseconds(300));
  std::string pidFile = test_env::freshDir("runner") + "/grandchild";
  // The grandchild keeps the tool's error pipe open after the tool itself is killed.
  std::string script = "sleep 60 & echo $! > '" + pidFile + "'; sleep 60";
  std::vector<std::string> order;
  std::optional<CommandOutcome> hung;
  runner.runBatch({{"sh", "-c", script}, {"sh", "-c", "echo done >&2"}}, [&](CommandOutcome outcome) {
    order.push_back("hung");
    hung = outcome;
  });
  runner.runBatch({{"true"}}, [&](CommandOutcome outcome) {
    order.push_back("next");
    EXPECT_TRUE(outcome.ok) << outcome.failure;
  });
  ASSERT_TRUE(async::pumpUntil([&] { return order.size() == 2; }, std::chrono::seconds(20)));
  EXPECT_EQ(order, (std::vector<std::string>{"hung", "next"}));
  ASSERT_TRUE(hung);
  EXPECT_FALSE(hung->ok);
  EXPECT_EQ(hung->failure, "sh did not finish in time");

  int grandchild = 0;
  std::ifstream(pidFile) >> grandchild;
  if (grandchild > 1) kill(grandchild, SIGKILL);
}

TEST(CommandRunner, NamesTheToolAndItsErrorLine) {
  CommandRunner runner(std::chrono::milliseconds(5000));
  std::optional<CommandOutcome> outcome;
  runner.runBatch({{"sh", "-c", "echo 'No such schema “x”' >&2; echo more >&2; exit 1"}},
                  [&](CommandOutcome result) { outcome = result; });
  ASSERT_TRUE(async::pumpUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->failure, "sh exited with status 1: No such schema “x”");
}

}  // namespace
