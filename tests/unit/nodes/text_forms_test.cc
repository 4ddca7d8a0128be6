#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "client/services/singbox/protocols/hysteria2.h"
#include "client/services/singbox/singbox_subscription.h"
#include "client/services/singbox/text_forms.h"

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
