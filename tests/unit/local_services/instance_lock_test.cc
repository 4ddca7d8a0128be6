// One client per user and data folder: the lock a running client holds.
#include <csignal>

#include <gtest/gtest.h>

#include "client/services/instance_lock.h"
#include "platform/async/run.h"
#include "platform/process/child.h"
#include "support/env/test_env.h"

namespace instance_lock_test {

using client::InstanceLock;

TEST(InstanceLock, ASecondCopyFindsItHeldAndAChildOfTheFirstDoesNotKeepIt) {
  const std::string dir = test_env::freshDir("support");
  auto first = InstanceLock::acquire(dir);
  ASSERT_TRUE(first);
  EXPECT_FALSE(InstanceLock::acquire(dir)) << "a second copy on the same data folder";
  EXPECT_TRUE(InstanceLock::acquire(test_env::freshDir("other-support"))) << "another data folder is another client";

  // A core the first copy started outlives it: the next start must run all the same.
  auto child = proc::Child::spawn({"sleep", "30"});
  first.reset();
  EXPECT_TRUE(child->running());
  EXPECT_TRUE(InstanceLock::acquire(dir)) << "the lock went to the child";
  child->signal(SIGKILL);
  async::blockOn(child->wait());

  // A folder the lock file cannot be made in lets this copy run: nothing else tells copies apart.
  EXPECT_TRUE(InstanceLock::acquire(dir + "/missing"));
}

}  // namespace instance_lock_test
