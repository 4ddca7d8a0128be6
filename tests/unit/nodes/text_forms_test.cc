#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "client/services/singbox/protocols/hysteria2.h"
#include "client/services/singbox/singbox_subscription.h"
#include "client/services/singbox/text_forms.h"
#include "client/services/utf8.h"

namespace text_forms_test {

using namespace client;

namespace {

// Runs a block under a decimal-comma locale when the machine has one, so that a number
// written through the C library's locale-aware formatting would show.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() : _saved(std::setlocale(LC_ALL, nullptr)) {
    for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "de_DE.UTF-8", "de_DE.utf8"}) {
      if (std::setlocale(LC_ALL, name)) break;
    }
  }
  ~DecimalCommaLocale() { std::setlocale(LC_ALL, _saved.c_str()); }

 private:
  std::string _saved;
};

}  // namespace

TEST(TextForms, NumbersInLinksIgnoreTheLocale) {
  DecimalCommaLocale locale;
  using json = nlohmann::ordered_json;
  json record = {{"type", "vless"}, {"host", "h"}, {"port", 443}, {"network", "ws"},
                 {"network_settings", {{"path", 2.5}, {"headers", {{"Host", -1.25e-3}}}}}};
  auto node = SingboxSubscription::_parseNodeUri(*SingboxSubscription::_nativeToUri("u", record));
  ASSERT_TRUE(node);
  EXPECT_EQ((*node)["rawConfig"]["path"], "2.5");
  EXPECT_EQ((*node)["rawConfig"]["host"], "-0.00125");
  EXPECT_EQ(Hysteria2::serverPortRanges(json(8443)), std::vector<std::string>{"8443:8443"});
}

TEST(TextForms, NumbersIgnoreTheLocale) {
  DecimalCommaLocale locale;
  EXPECT_EQ(formatDouble(1.5), "1.5");
  EXPECT_EQ(formatDouble(443), "443.0");
  EXPECT_EQ(formatDouble(-0.25), "-0.25");
  EXPECT_EQ(formatInt(-1234567), "-1234567");
  EXPECT_EQ(parseDecimalDouble(" 1.50 "), 1.5);
  EXPECT_EQ(parseDecimalDouble("1,5"), std::nullopt);
  EXPECT_EQ(jsonText(nlohmann::ordered_json(2.25)), "2.25");
}

TEST(TextForms, DecimalIntegersOnly) {
  struct Case {
    const char* in;
    std::optional<std::int64_t> out;
  } cases[] = {
      {"443", 443},         {" 443 ", 443},  {"+7", 7},          {"-7", -7},
      {"0x1F", std::nullopt}, {"1e3", std::nullopt}, {"4.0", std::nullopt}, {"", std::nullopt},
      {"+-1", std::nullopt}, {"99999999999999999999", std::nullopt},        {"１２", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDecimalInt(c.in), c.out) << c.in;
}

TEST(TextForms, TrimAndUtf8) {
  EXPECT_EQ(trimText("\xEF\xBB\xBF vless://x \xE3\x80\x80\r\n"), "vless://x");
  EXPECT_EQ(trimText("\xC2\xA0"), "");
  EXPECT_EQ(trimText("a\xE2\x80\x8A"), "a");
  EXPECT_TRUE(isValidUtf8("香港 🇭🇰"));
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
  EXPECT_FALSE(isValidUtf8(std::string("a\0b", 3)));
  EXPECT_FALSE(isValidUtf8("\xE4\xB8"));          // cut short
  EXPECT_EQ(utf8Length("香港1"), 3u);
  EXPECT_EQ(utf8Prefix("香港1", 2), "香港");
}

// The plain-text check (and its copying form) looks at eight ASCII bytes at a time and byte by
// byte elsewhere: a byte that must be escaped, or one that is not ASCII, must be found at every
// place in a word, in the tail after the last whole word, and after a character beyond ASCII.
TEST(TextForms, PlainJsonTextFoundWhereverTheByteStands) {
  auto plainByteByByte = [](std::string_view text) {
    for (char c : text) {
      auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || c == '"' || c == '\\') return false;
    }
    return isUtf8(text);
  };
  const std::vector<std::string> inserts = {std::string(1, '\0'), "\x1f", "\"", "\\", "\x7f", " ", "~",
                                            "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x87\xAF", "\x80", "\xFF",
                                            "\xE6\x97"};
  for (std::size_t length = 0; length <= 24; ++length) {
    for (const auto& insert : inserts) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::string text(length, 'a');
        text.insert(at, insert);
        EXPECT_EQ(isPlainJsonText(text), plainByteByByte(text)) << testing::PrintToString(text);
        // The same after a character beyond ASCII, so that the words start at another offset.
        std::string shifted = "\xC3\xA9" + text;
        EXPECT_EQ(isPlainJsonText(shifted), plainByteByByte(shifted)) << testing::PrintToString(shifted);
        // The copying form answers the same, and a plain text arrives whole.
        for (const std::string& each : {text, shifted}) {
          std::string copied(each.size(), '#');
          const bool plain = copyPlainJsonText(each, copied.data());
          EXPECT_EQ(plain, plainByteByByte(each)) << testing::PrintToString(each);
          if (plain) {
            EXPECT_EQ(copied, each);
          }
        }
      }
    }
  }
}

}  // namespace text_forms_test
