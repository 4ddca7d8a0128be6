// The main of every non-GUI test executable: pins what makes output vary, so that a test means
// the same on every machine.
#include <gtest/gtest.h>

#include "support/env/test_env.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  test_env::pinEnvironment();
  return RUN_ALL_TESTS();
}
