// The text rules of the settings pages: the port field, the rule-value and CIDR checks, the
// date of the rule sets and where the mixed port is shown to listen.
#include <gtest/gtest.h>

#include "client/controllers/settings/proxy_settings_model.h"
#include "client/controllers/settings/routing_rules_model.h"
#include "client/controllers/settings/settings_text.h"
#include "client/services/network_interfaces.h"
#include "settings_fixture.h"

namespace client::settings_test {
namespace text_rules_test {

using namespace std::chrono_literals;

namespace {

// Checks the text functions behind the settings pages against fixed tables of input and expected
// result, each failure printing the input concerned. The rule tests build on one another:
// splitting a value into items, judging a single CIDR item, then validating a whole value and
// naming the item at fault. Two tests depend on their surroundings: the date test on the time zone
// of the process, and the last one on the real network interfaces.
TEST(PortText, DecimalHexadecimalRangeAndTheDefault) {
  struct Case {
    const char* text;
    MixedPortText expected;
  };
  // The flag says whether the text is accepted, the optional holds a custom port. The default port
  // is accepted without a number, so typing 12450 equals leaving the field empty.
  const MixedPortText kDefault{true, std::nullopt}, kRefused{false, std::nullopt};
  // The limits are tested from both sides: 1024 and 65535 pass, 1023 and 65536 do not. 0x7D0 is
  // 7*256 + 13*16 = 2000. The 23-digit number exceeds 64 bits and has to be refused, not wrapped
  // into range.
  const Case cases[] = {
      {"", kDefault},
      {"   ", kDefault},
      {"12450", kDefault},
      {"0x30a2", kDefault},  // 12450 written in hexadecimal is the default too
      {"1024", {true, 1024}},
      {"65535", {true, 65535}},
      {" 20000 ", {true, 20000}},
      {"+20000", {true, 20000}},
      {"0x7D0", {true, 2000}},
      {"0X7d0", {true, 2000}},
      {"1023", kRefused},
      {"65536", kRefused},
      {"80", kRefused},
      {"-1024", kRefused},
      {"abc", kRefused},
      {"20 000", kRefused},
      {"2e4", kRefused},
      {"0x", kRefused},
      {"0xZZ", kRefused},
      {"99999999999999999999999", kRefused},
      {"-0x10", kRefused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProxySettingsModel::parseMixedPortText(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(RuleItems, SplitAtCommasAndLineFeedsTrimmedWithoutEmptyOnes) {
  using V = std::vector<std::string>;
  // The parentheses keep the commas inside the braces from being taken as separators of macro
  // arguments.
  EXPECT_EQ(settings_text::splitItems("a.com, b.com"), (V{"a.com", "b.com"}));
  // The pieces are "a", "", " b ", "", "\r", "c" and "". Trimming empties the carriage return as
  // well, so three items remain.
  EXPECT_EQ(settings_text::splitItems("a\n\n b ,,\r\nc\n"), (V{"a", "b", "c"}));
  EXPECT_EQ(settings_text::splitItems(" , \n"), V{});
  EXPECT_EQ(settings_text::splitItems("\xE3\x80\x80x\xE3\x80\x80"), V{"x"}) << "an ideographic space is trimmed";
}

class RuleValues : public SettingsTest {};

TEST_F(RuleValues, CidrTable) {
  struct Case {
    const char* item;
    bool valid;
  };
  // A bare address passes without a prefix. The largest prefix depends on the family, 32 or 128,
  // and an IPv4-mapped address counts as IPv6: /120 passes, /129 does not. Signs, spaces, leading
  // zeros and zone names are refused even where a lenient number parser would take them.
  const Case cases[] = {
      {"10.0.0.0/8", true},       {"fd00::/8", true},          {"192.168.1.1", true},
      {"0.0.0.0/0", true},        {"::/128", true},            {"::ffff:10.0.0.1/120", true},
      {"10.0.0.0/32", true},      {"10.0.0.0/33", false},      {"::/129", false},
      {"10.0.0.0/", false},       {"10.0.0/8", false},         {"10.0.0.256", false},
      {"010.0.0.1", false},       {"10.0.0.0/8/8", false},     {"10.0.0.0/-1", false},
      {"10.0.0.0/+8", false},     {"10.0.0.0/ 8", false},      {"fe80::1%eth0", false},
      {"example.com", false},     {"::ffff:10.0.0.1/129", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(RoutingRulesModel::_isValidCidr(c.item), c.valid) << c.item;
}

TEST_F(RuleValues, ValueTableNamesTheFirstBadItem) {
  struct Case {
    const char* type;
    const char* value;
    // Empty means that the value is valid.
    std::optional<std::pair<const char*, const char*>> message;  // key and the item it names
  };
  const Case cases[] = {
      {"ip_cidr", "10.0.0.0/8, fd00::/8\n192.168.1.1", std::nullopt},
      {"ip_cidr", "10.0.0.0/8, 10.0.0.0/33, ::/129", {{"routing.value_invalid_cidr", "10.0.0.0/33"}}},
      {"ip_cidr", "::/129", {{"routing.value_invalid_cidr", "::/129"}}},
      {"ip_cidr", "10.0.0.0/", {{"routing.value_invalid_cidr", "10.0.0.0/"}}},
      {"domain", "example.com, b.example", std::nullopt},
      {"domain", "example.com:443", {{"routing.value_invalid_domain", "example.com:443"}}},
      {"domain_suffix", "ok.example, example.com/path", {{"routing.value_invalid_domain", "example.com/path"}}},
      {"domain_suffix", "two words", {{"routing.value_invalid_domain", "two words"}}},
      {"domain_keyword", "two words", {{"routing.value_invalid", "two words"}}},
      {"domain_keyword", "key:word/path", std::nullopt},
      {"process_name", "Google Chrome", {{"routing.value_invalid", "Google Chrome"}}},
      {"process_name", "chrome, firefox-bin", std::nullopt},
      // A process is matched by its file name, never by a path.
      {"process_name", "chrome, /usr/bin/firefox", {{"routing.value_invalid", "/usr/bin/firefox"}}},
      {"process_name", "C:\\Apps\\app.exe", {{"routing.value_invalid", "C:\\Apps\\app.exe"}}},
      {"process_name", "a\xC2\xA0" "b", {{"routing.value_invalid", "a\xC2\xA0" "b"}}},  // no-break space
      {"package_name", "com.example.app", std::nullopt},
      {"geosite", "a b", {{"routing.value_invalid", "a b"}}},
  };
  for (const auto& c : cases) {
    auto message = RoutingRulesModel::_validateRuleValue(c.type, c.value);
    if (!c.message) {
      EXPECT_EQ(message, std::nullopt) << c.type << " " << c.value;
    } else {
      EXPECT_EQ(message, l10n::tr(c.message->first, {c.message->second})) << c.type << " " << c.value;
      // Guards the dereference below; a failure ends the whole test, not just this row.
      ASSERT_TRUE(message);
      // Not covered by the comparison above: if the translation lacked its placeholder, both sides
      // would lack the item and still be equal.
      EXPECT_NE(message->find(c.message->second), std::string::npos) << "the message names the item: " << *message;
    }
  }
}

TEST(RuleSetDate, LocalDateWithTwoDigitMonthAndDay) {
  // The test main pins TZ=UTC.
  using namespace std::chrono;
  // One minute before midnight UTC: in a zone ahead of UTC this would already be 8 March. The
  // single-digit month and day also show the padding.
  EXPECT_EQ(ProxySettingsModel::_fmtDate(sys_days{2025y / 3 / 7} + 23h + 59min), "2025-03-07");
  EXPECT_EQ(ProxySettingsModel::_fmtDate(sys_days{2024y / 12 / 31}), "2024-12-31");
}

TEST(LanAddress, PrefersIPv4AndBracketsAnIPv6Host) {
  using A = InterfaceAddress;
  // The two flags are IPv6 first, then loopback.
  const A lo{"127.0.0.1", false, true}, lo6{"::1", true, true};
  const A v4{"192.168.1.20", false, false}, v6{"fe80::1", true, false}, v6b{"2001:db8::5", true, false};
  EXPECT_EQ(pickLanAddress({lo, lo6, v6, v4}), v4) << "an IPv4 address wins over an earlier IPv6 one";
  EXPECT_EQ(pickLanAddress({lo, v6b, v6}), v6b) << "else the first IPv6 address";
  // A loopback address is not offered even when there is nothing else, as other devices cannot
  // reach it.
  EXPECT_EQ(pickLanAddress({lo, lo6}), std::nullopt);
  EXPECT_EQ(pickLanAddress({}), std::nullopt);
  EXPECT_EQ(hostPort("192.168.1.20", false, 12450), "192.168.1.20:12450");
  // Without brackets the port would read as one more group of the IPv6 address.
  EXPECT_EQ(hostPort("2001:db8::5", true, 12450), "[2001:db8::5]:12450");
}

TEST(LanAddress, TheMachineListsItsLoopbackAddress) {
  auto addresses = listInterfaceAddresses();
  bool loopback = std::any_of(addresses.begin(), addresses.end(),
                              [](const InterfaceAddress& a) { return a.loopback && a.address == "127.0.0.1"; });
  EXPECT_TRUE(loopback);
  // A machine with no interface but loopback yields no address, which is not a failure here.
  if (auto picked = pickLanAddress(addresses)) {
    EXPECT_FALSE(picked->loopback);
  }
}

}  // namespace
}  // namespace text_rules_test
}  // namespace client::settings_test
