/*
 * Checks the language list, the name and flag lookup, and how a choice is stored and applied.
 * Choosing returns true when the language changed and false when it was already current.
 */
#include <gtest/gtest.h>

#include "client/controllers/settings/language_options.h"
#include "platform/async/run.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace {

TEST(Languages, SixInAFixedOrderComparedWhole) {
  std::vector<std::string> tags;
  for (const auto& o : client::languageOptions()) tags.push_back(o.locale.tag());
  EXPECT_EQ(tags, (std::vector<std::string>{"zh-CN", "zh-HK", "en", "ja", "ko", "vi"}));
  struct Case {
    l10n::Locale locale;
    std::string name;
    std::optional<std::string> flag;
  };
  // Language and country are matched together, so en-US does not fall back to the row for en.
  for (const Case& c : {Case{{"zh", "HK"}, "繁體中文", "assets/flags/hk.svg"},
                        Case{{"en", ""}, "English", "assets/flags/us.svg"},
                        Case{{"ko", ""}, "한국어", "assets/flags/kr.svg"},
                        // A country the table lacks: the tag and no flag.
                        Case{{"en", "US"}, "en-US", std::nullopt},
                        Case{{"zh", "TW"}, "zh-TW", std::nullopt}}) {
    EXPECT_EQ(client::localeName(c.locale), c.name);
    EXPECT_EQ(client::localeFlagAsset(c.locale), c.flag);
  }
}

TEST(Languages, ChoosingTheCurrentOneStoresNothing) {
  prefs::Store prefs(test_env::freshPrefsFile());
  // The fresh file holds no choice, so a stored key found below could only come from
  // chooseLanguage.
  async::blockOn(l10n::init(prefs));
  const l10n::Locale start = l10n::currentLocale();
  EXPECT_FALSE(async::blockOn(client::chooseLanguage(start, prefs)));
  EXPECT_FALSE(prefs.find(l10n::localeKey));

  // The choice is stored in the form the next start reads ("zh_HK"; "vi" without a country).
  struct Case {
    l10n::Locale locale;
    const char* stored;
  };
  for (const Case& c : {Case{{"zh", "HK"}, "zh_HK"}, Case{{"vi", ""}, "vi"}}) {
    // The starting locale is not fixed by this test. A case equal to it would return false and
    // store nothing, so it is skipped.
    if (c.locale == l10n::currentLocale()) continue;
    EXPECT_TRUE(async::blockOn(client::chooseLanguage(c.locale, prefs)));
    EXPECT_EQ(prefs.find(l10n::localeKey), c.stored);
    EXPECT_EQ(l10n::currentLocale(), c.locale);
  }
}

}  // namespace
