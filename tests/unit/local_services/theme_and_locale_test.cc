/*
 * Drives the theme preference and localisation against a preference store, waiting for each
 * asynchronous call with blockOn(). The store belongs to the fixture, but the current locale and
 * its texts belong to the process, so the localisation tests start from l10n::init(). Much of what
 * is checked is order: a theme change is announced before it is stored, locale listeners run once
 * the new texts are in place, and a load that fails leaves the old locale, texts and stored choice
 * standing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/services/pref_keys.h"
#include "client/services/theme_prefs.h"
#include "platform/async/run.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace client {
namespace {

// Googletest builds one instance per test, so no test sees another's store. LANGUAGE is cleared
// before and after because the choice of locale reads it: a value from the desktop session or from
// an earlier test would change the result.
class PrefsBacked : public testing::Test {
 protected:
  void SetUp() override { unsetenv("LANGUAGE"); }
  void TearDown() override { unsetenv("LANGUAGE"); }
  prefs::Store& store() { return _store; }

 private:
  prefs::Store _store{test_env::freshPrefsFile()};
};

using ThemePrefsTest = PrefsBacked;

// Stored names are matched with their case: "Dark" is as unknown as "night", and both fall back to
// system, like a missing entry.
TEST_F(ThemePrefsTest, LoadsTheStoredMode) {
  struct Case {
    std::optional<std::string> stored;
    ThemeMode mode;
  } cases[] = {
      {"light", ThemeMode::light}, {"dark", ThemeMode::dark},      {"system", ThemeMode::system},
      {"Dark", ThemeMode::system}, {"night", ThemeMode::system},   {std::nullopt, ThemeMode::system},
  };
  for (const auto& c : cases) {
    ThemePrefs theme(store());
    // Moves the notifier off system first, so the rows that expect system pass only if load()
    // really writes it.
    theme.themeNotifier.set(ThemeMode::light);
    if (c.stored) {
      async::blockOn(store().set(client::prefkeys::themeMode, *c.stored));
    } else {
      async::blockOn(store().remove(client::prefkeys::themeMode));
    }
    async::blockOn(theme.load());
    EXPECT_EQ(theme.themeNotifier.value(), c.mode) << c.stored.value_or("(none)");
  }
}

TEST_F(ThemePrefsTest, SetTellsTheFrameBeforeStoring) {
  async::blockOn(store().set(client::prefkeys::themeMode, "light"));
  ThemePrefs theme(store());
  // Set before listening: the listener then hears of the change to dark and nothing earlier.
  theme.themeNotifier.set(ThemeMode::light);
  std::optional<std::string> storedWhenTold;
  auto subscription = theme.themeNotifier.listen(
      [&](const ThemeMode&) { storedWhenTold = store().find(client::prefkeys::themeMode); });
  async::blockOn(theme.set(ThemeMode::dark));
  // The listener read the store while it was being told and still found the old "light", so the
  // frame does not wait for the write.
  EXPECT_EQ(storedWhenTold, "light");
  EXPECT_EQ(store().find(client::prefkeys::themeMode), "dark");
  EXPECT_EQ(theme.themeNotifier.value(), ThemeMode::dark);
}

using LocalisationTest = PrefsBacked;

// A saved locale wins over LANGUAGE, and one that can't be parsed counts as none. Desktop
// languages are matched to a bundled locale: en_US gives en, ja_JP gives ja, while zh_TW and fr_FR
// both end on zh-CN.
TEST_F(LocalisationTest, StartsWithTheSavedLocaleElseTheDesktops) {
  struct Case {
    std::optional<std::string> saved;
    const char* language;
    const char* tag;
  } cases[] = {
      {"zh_HK", "en_US", "zh-HK"},
      {std::nullopt, "en_US", "en"},
      {std::nullopt, "zh_TW", "zh-CN"},
      {std::nullopt, "fr_FR", "zh-CN"},
      {"not a locale!", "ja_JP", "ja"},
  };
  for (const auto& c : cases) {
    if (c.saved) {
      async::blockOn(store().set(l10n::localeKey, *c.saved));
    } else {
      async::blockOn(store().remove(l10n::localeKey));
    }
    setenv("LANGUAGE", c.language, 1);
    async::blockOn(l10n::init(store()));
    EXPECT_EQ(l10n::currentLocale().tag(), c.tag) << c.saved.value_or("(none)") << " " << c.language;
  }
}

TEST_F(LocalisationTest, PickingALocaleLoadsItAndSavesIt) {
  async::blockOn(l10n::init(store()));
  EXPECT_EQ(l10n::currentLocale().tag(), "zh-CN");
  EXPECT_EQ(l10n::tr("auth.login_title", {"Tallowbird"}), "登录 Tallowbird");

  async::blockOn(l10n::setLocale({"zh", "HK"}, store()));
  EXPECT_EQ(store().find(l10n::localeKey), "zh_HK");
  EXPECT_EQ(l10n::tr("auth.login_title", {"Tallowbird"}), "登入 Tallowbird");

  async::blockOn(l10n::setLocale({"en", "US"}, store()));
  // What is saved is the locale that was matched, not the one asked for: en_US is stored as "en".
  EXPECT_EQ(store().find(l10n::localeKey), "en");
  // The argument's own "{}" and "%s" come out untouched, so inserted text is not read as a
  // template again.
  EXPECT_EQ(l10n::tr("auth.login_title", {"{} %s"}), "Sign in to {} %s");
  EXPECT_EQ(l10n::tr("no.such_key"), "no.such_key");
}

TEST_F(LocalisationTest, ListenersHearOfAChangeOnceTheNewTextsAreCurrent) {
  async::blockOn(l10n::init(store()));
  std::vector<std::string> heard;
  // Held by pointer so that the end of the test can destroy the subscription object itself, while
  // second is emptied in place.
  auto first = std::make_unique<l10n::LocaleSubscription>();
  l10n::LocaleSubscription second;
  *first = l10n::onLocaleChanged([&] {
    heard.push_back("first " + l10n::tr("auth.login_title", {"T"}));
    // A listener that drops another one while being told: the other is not called.
    second.reset();
  });
  second = l10n::onLocaleChanged([&] { heard.push_back("second"); });

  async::blockOn(l10n::setLocale({"en", ""}, store()));
  EXPECT_EQ(heard, std::vector<std::string>{"first Sign in to T"});

  // The same locale again is no change; a dropped subscription hears nothing more.
  heard.clear();
  async::blockOn(l10n::setLocale({"en", ""}, store()));
  EXPECT_TRUE(heard.empty());
  first.reset();
  async::blockOn(l10n::setLocale({"ja", ""}, store()));
  EXPECT_TRUE(heard.empty());
  // The choice is saved even when nobody listens any more.
  EXPECT_EQ(store().find(l10n::localeKey), "ja");
}

TEST_F(LocalisationTest, OnlyTheChosenFileIsReadAndABrokenOneFails) {
  std::string dir = test_env::freshDir("assets");
  std::filesystem::create_directories(dir + "/translations");
  std::ofstream(dir + "/translations/zh-CN.json") << R"({"only.here":"仅此"})";
  std::ofstream(dir + "/translations/en.json") << R"({"other":"x"})";
  std::ofstream(dir + "/translations/ja.json") << "[broken";
  const char* bundled = std::getenv("CLIENT_ASSETS_DIR");
  std::optional<std::string> restore;
  // Copied because a later setenv() may change the storage that getenv() points into. The empty
  // optional remembers that the variable was not set at all.
  if (bundled) restore = bundled;
  setenv("CLIENT_ASSETS_DIR", dir.c_str(), 1);

  setenv("LANGUAGE", "en_US", 1);
  async::blockOn(l10n::init(store()));
  EXPECT_EQ(l10n::tr("other"), "x");
  EXPECT_EQ(l10n::tr("only.here"), "only.here");  // never looked up in the fallback's file

  setenv("LANGUAGE", "ja_JP", 1);
  EXPECT_THROW(async::blockOn(l10n::init(store())), std::runtime_error);
  EXPECT_THROW(async::blockOn(l10n::setLocale({"ja", ""}, store())), std::runtime_error);
  // Both failures happened before anything was switched or saved: en and its texts are still
  // current, and the store holds no locale.
  EXPECT_EQ(l10n::currentLocale().tag(), "en");
  EXPECT_EQ(l10n::tr("other"), "x");
  EXPECT_EQ(store().find(l10n::localeKey), std::nullopt);

  // A failed EXPECT does not return, so this is still reached; the variable is process-wide and
  // would send later tests to these three small files.
  if (restore) {
    setenv("CLIENT_ASSETS_DIR", restore->c_str(), 1);
  } else {
    unsetenv("CLIENT_ASSETS_DIR");
  }
}

}  // namespace
}  // namespace client
