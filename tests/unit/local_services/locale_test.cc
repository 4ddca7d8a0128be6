/*
 * Checks the choice of language and the texts that go with it: a locale name is parsed and matched
 * to a supported locale, translation JSON is read with nested keys joined by dots, and arguments
 * replace the {} marks. The last test reads the real translation files from the source tree and
 * holds each against zh-CN.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/l10n/locale.h"
#include "platform/l10n/translations.h"

namespace l10n {
namespace {

TEST(Locale, MatchesTheStartLocale) {
  struct Case {
    const char* wanted;
    const char* tag;
  } cases[] = {
      {"zh-TW", "zh-CN"},       {"en-US", "en"},   {"fr-FR", "zh-CN"}, {"zh_HK", "zh-HK"},
      {"zh_CN.UTF-8", "zh-CN"}, {"zh", "zh-CN"},   {"ja_JP", "ja"},    {"ko", "ko"},
      {"vi_VN.UTF-8", "vi"},    {"en_GB@euro", "en"}, {"zh-Hant-HK", "zh-HK"}, {"C", "zh-CN"},
      {"POSIX", "zh-CN"},       {"", "zh-CN"},
  };
  // Encoding, modifier and script are passed over, so "zh-Hant-HK" gives zh-HK. An unsupported
  // region falls back to its language, as en-US does to en, and an unknown language to zh-CN.
  for (const auto& c : cases) {
    EXPECT_EQ(matchLocale(parseLocale(c.wanted)).tag(), c.tag) << c.wanted;
  }
}

TEST(Locale, NamesForFilesAndThePreference) {
  Locale hk{"zh", "HK"};
  EXPECT_EQ(hk.tag(), "zh-HK");
  EXPECT_EQ(hk.storedName(), "zh_HK");
  // The stored form uses an underscore and the tag a hyphen; parsing reads both, so a saved
  // preference leads back to the same locale.
  EXPECT_EQ(parseLocale(hk.storedName()), hk);
  EXPECT_EQ(Locale({"en", ""}).storedName(), "en");
  std::vector<std::string> tags;
  for (const auto& locale : supportedLocales()) tags.push_back(locale.tag());
  EXPECT_EQ(tags, (std::vector<std::string>{"zh-CN", "zh-HK", "en", "ja", "ko", "vi"}));
}

TEST(Translations, FillsPositionalArguments) {
  EXPECT_EQ(fill("Sign in to {}", {"Tallowbird"}), "Sign in to Tallowbird");
  EXPECT_EQ(fill("{} of {}", {"1", "2"}), "1 of 2");
  // Arguments are put in as they are, never read as marks or formats.
  EXPECT_EQ(fill("{} and {}", {"{}", "%s"}), "{} and %s");
  // A mark without an argument stays in the text, and a surplus argument is ignored.
  EXPECT_EQ(fill("{} and {}", {"only"}), "only and {}");
  EXPECT_EQ(fill("no marks", {"x"}), "no marks");
}

TEST(Translations, ReadsFlatAndNestedKeys) {
  auto texts = Translations::parse(R"({"app.title":"A","home":{"connected":"C","n":1},"x":[1]})");
  EXPECT_EQ(texts.find("app.title"), "A");
  EXPECT_EQ(texts.find("home.connected"), "C");
  // Values that are not texts are passed over without making the whole file fail.
  EXPECT_EQ(texts.find("home.n"), std::nullopt);
  EXPECT_EQ(texts.find("x"), std::nullopt);
  for (const char* bad : {"", "[]", "\"text\"", "{", "{\"a\":\"\xFF\"}"}) {
    // The JSON library's own exceptions do not derive from std::runtime_error, so parse has to
    // turn them into one.
    EXPECT_THROW(Translations::parse(bad), std::runtime_error) << bad;
  }
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t marks(const std::string& text) {
  size_t count = 0;
  // The search goes on behind the mark just found: "{} of {}" counts 2.
  for (size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + 2)) ++count;
  return count;
}

// Every locale has every key, with as many argument marks as the fallback's text, and the
// files stay sorted so that additions from several hands merge cleanly.
TEST(Translations, TheSixFilesAgree) {
  std::filesystem::path dir = std::filesystem::path(CLIENT_SOURCE_DIR) / "assets/translations";
  auto reference = nlohmann::ordered_json::parse(readFile(dir / "zh-CN.json"));
  ASSERT_FALSE(reference.empty());
  for (const auto& locale : supportedLocales()) {
    std::string text = readFile(dir / (locale.tag() + ".json"));
    // The ordered type keeps the order of the file. The plain one sorts its keys, and the sorting
    // check below would then pass for every file.
    auto file = nlohmann::ordered_json::parse(text);
    // Called for its exception alone: a file the program could not read fails the test here.
    Translations::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : file.items()) {
      keys.push_back(key);
      ASSERT_TRUE(value.is_string()) << locale.tag() << " " << key;
      ASSERT_TRUE(reference.contains(key)) << locale.tag() << " has an extra key " << key;
      EXPECT_EQ(marks(value.get<std::string>()), marks(reference[key].get<std::string>()))
          << locale.tag() << " " << key;
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << locale.tag();
    // With no extra keys allowed above, an equal count means that no key is absent either.
    EXPECT_EQ(keys.size(), reference.size()) << locale.tag();
  }
}

}  // namespace
}  // namespace l10n
