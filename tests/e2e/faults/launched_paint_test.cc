// The signed-in home page as the launched program shows it: the launcher's window and the
// engine's view around the client, not the plain window of the in-process tests. What a
// person sees there must be painted all over, in both schemes.
#include <cstring>

#include "client/services/pref_keys.h"
#include "e2e/home/home_e2e_fixture.h"
#include "platform/prefs/prefs.h"
#include "program_run.h"
#include "support/gui/real_input.h"
#include "support/gui/sweeps.h"

namespace {

using namespace std::chrono_literals;
using faults_test::ProgramDirs;
using faults_test::ProgramRun;

class LaunchedHome : public home_e2e::HomeEndToEnd, public testing::WithParamInterface<const char*> {};

TEST_P(LaunchedHome, TheSignedInHomePageIsPaintedAllOver) {
  if (!test_env::canIsolateNetwork()) GTEST_SKIP() << "cannot give the program a network namespace";
  // The session the program starts on: signed in here against the demo panel, then handed over.
  ASSERT_NO_FATAL_FAILURE(signInUntilCoreRuns());
  async::blockOn(prefs.set(client::prefkeys::themeMode, GetParam()));
  // The pages here go first: nothing of this process may revive a core beside the program's.
  host.reset();
  navigator.reset();
  window.reset();
  home = nullptr;
  ui_testing::pumpPending();
  async::blockOn(core().stop());

  ProgramRun program(ProgramDirs{std::getenv("HOME"), std::getenv("XDG_DATA_HOME"), std::getenv("XDG_CONFIG_HOME")});
  ASSERT_TRUE(program.waitForOutput("[Startup] signed in")) << program.output();
  ASSERT_TRUE(program.waitForOutput("[Startup] leftover core check after the first screen")) << program.output();
  // The home page has come when two looks in a row show the same picture, painted all over (a
  // picture with a hole that stays is the failure below, once the limit has passed).
  real_input::Picture picture = real_input::stillPicture(
      [&] { return real_input::programPicture(program.pid()); },
      [](GdkPixbuf* shown) { return sweeps::unpaintedRegions(shown).empty(); }, 20s);
  ASSERT_TRUE(picture) << "the program shows no window\n" << program.output();
  const std::string path = home_e2e::screenshotPath(std::string("launched_home_") + GetParam());
  gdk_pixbuf_save(picture.get(), path.c_str(), "png", nullptr, nullptr);
  const auto regions = sweeps::unpaintedRegions(picture.get());
  EXPECT_TRUE(regions.empty()) << GetParam() << " scheme, picture " << path << sweeps::joined(regions);
  EXPECT_EQ(program.terminate(), 0) << program.output();
}

INSTANTIATE_TEST_SUITE_P(Schemes, LaunchedHome, testing::Values("light", "dark"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
