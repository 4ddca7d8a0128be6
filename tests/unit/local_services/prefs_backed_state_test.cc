// Start-up's local state before the first screen: the guarded preference file, localisation
// with its one retry, and the failure that ends on the failure page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <glib.h>

#include "client/controllers/prefs_backed_state.h"
#include "client/services/crash_log.h"
#include "client/services/crash_log_detail.h"
#include "client/services/theme_prefs.h"
#include "platform/async/run.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/support_dir.h"
#include "support/env/test_env.h"

namespace client {
namespace {

namespace fs = std::filesystem;

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PrefsBackedStateTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = *prefs::findSupportDir();
    file = dir + "/" + prefs::Store::kFileName;
    for (const std::string& path : {file, file + ".bak", file + ".corrupt", dir + "/error.log"}) fs::remove_all(path);
    client::crash_log_detail::reset();
    const char* assets = std::getenv("CLIENT_ASSETS_DIR");
    oldAssets = assets ? assets : "";
  }
  void TearDown() override {
    setenv("CLIENT_ASSETS_DIR", oldAssets.c_str(), 1);
    fs::remove_all(file);
    fs::remove_all(file + ".corrupt");
  }
  // The crash log's blocks once every scheduled write (an idle turn of the loop) has had its turn.
  std::string crashLog() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return test_env::readFile(dir + "/error.log");
  }

  std::string dir, file, oldAssets;
  // As in a new process: the program's store, which opens the support directory's file on its
  // first use.
  prefs::Store prefs;
  ThemePrefs theme{prefs};
};

TEST_F(PrefsBackedStateTest, ADamagedFileIsRestoredFromItsBackupWithACrashLogBlock) {
  std::ofstream(file) << R"({"theme_mode":"da)";
  std::ofstream(file + ".bak") << R"({"theme_mode":"dark","locale":"en"})";
  EXPECT_EQ(async::blockOn(prepareLocalState(prefs, theme)), std::nullopt);
  EXPECT_EQ(theme.themeNotifier.value(), ThemeMode::dark) << "start-up goes on with the backup";
  EXPECT_EQ(l10n::currentLocale().tag(), "en");
  EXPECT_EQ(count(crashLog(), "[startup] preferences file was corrupt, restored from backup\n"), 1u);
}

TEST_F(PrefsBackedStateTest, LocalisationFailingOnceSetsThePreferenceFileAsideAndGoesOn) {
  // A preference file nobody can read (here a directory): the guard lets it be, the store
  // cannot open it.
  fs::create_directories(file + "/x");
  EXPECT_EQ(async::blockOn(prepareLocalState(prefs, theme)), std::nullopt);
  EXPECT_TRUE(fs::exists(file + ".corrupt")) << "set aside for the second try";
  const std::string log = crashLog();
  EXPECT_EQ(count(log, "[startup] "), 1u) << log;
}

TEST_F(PrefsBackedStateTest, LocalisationFailingTwiceEndsOnTheFailurePage) {
  // No translation files: both tries fail.
  setenv("CLIENT_ASSETS_DIR", test_env::freshDir("no-assets").c_str(), 1);
  std::ofstream(file) << R"({"theme_mode":"light"})";
  std::optional<std::string> failure = async::blockOn(prepareLocalState(prefs, theme));
  ASSERT_TRUE(failure) << "start-up stops here";
  EXPECT_FALSE(failure->empty());
  const std::string log = crashLog();
  EXPECT_EQ(count(log, "[startup] "), 2u) << "the first failure and the one that ends start-up: " << log;
  EXPECT_NE(log.find(*failure), std::string::npos) << log;
  EXPECT_EQ(theme.themeNotifier.value(), ThemeMode::system) << "nothing after localisation ran";
}

}  // namespace
}  // namespace client
