/*
 * Checks the exact application id and package name, that a version is present, and that an unknown
 * section reads as empty.
 */
#include <gtest/gtest.h>

#include "app_info/app_info.h"

TEST(AppInfo, IdentityComesFromTheDeploymentFile) {
  EXPECT_EQ(app_info::applicationId(), "app.quendle.com.tallowbird.app");
  EXPECT_EQ(app_info::packageName(), "app.orvane");
  EXPECT_FALSE(app_info::version().empty());
  EXPECT_TRUE(app_info::section("no-such-section").empty());
}
