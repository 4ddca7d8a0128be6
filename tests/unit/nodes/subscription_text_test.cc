#include <gtest/gtest.h>

#include <algorithm>

#include "client/services/log_buffer.h"
#include "client/services/singbox/protocols/proto_utils.h"
#include "client/services/singbox/singbox_subscription.h"
#include "node_expect.h"
#include "support/core/test_log.h"

using client::NodeList;
using client::ProtoUtils;
using client::SingboxSubscription;
using node_expect::names;
using json = nlohmann::ordered_json;

namespace {

std::string urlSafeNoPad(const std::string& text) {
  std::string out;
  for (char c : ProtoUtils::base64(text)) {
    if (c == '=') continue;
    out.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
  }
  return out;
}

// Four nodes of four schemes, with the line forms a subscription carries: CR LF, blank lines,
// surrounding blanks, a scheme this client does not read and one written in capitals.
const std::string kPlain =
    "vless://u1@a.example:443?security=tls#A%201\r\n"
    "\r\n"
    "   trojan://pw@b.example:443#B?>   \r\n"
    "socks5://user:pass@c.example:1080#ignored\n"
    "\n\n"
    "TROJAN://pw@d.example#capitals\r"
    "ss://aes-256-gcm:pw@e.example:8388#E\r\n"
    "hy2://pw@f.example#F\n";
const std::vector<std::string> kPlainNames = {"A 1", "B?>", "E", "F"};

}  // namespace

TEST(SubscriptionText, PlainAndBase64FormsGiveTheSameNodes) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"plain", kPlain},
      {"standard base64", ProtoUtils::base64(kPlain)},
      {"URL-safe base64 without =", urlSafeNoPad(kPlain)},
      {"base64 with a line break after it", ProtoUtils::base64(kPlain) + "\r\n"},
  };
  for (const auto& c : cases) {
    auto nodes = SingboxSubscription::parseNodesFromSubscriptionText(c.text);
    EXPECT_EQ(names(nodes), kPlainNames) << c.what;
  }
  // The padded and the unpadded text differ only when the length is not a multiple of three.
  ASSERT_NE(kPlain.size() % 3, 0u);
}

TEST(SubscriptionText, Base64WrappedOverLinesIsNotDecoded) {
  auto encoded = ProtoUtils::base64(kPlain);
  std::string wrapped;
  for (std::size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\n";
  EXPECT_TRUE(SingboxSubscription::parseNodesFromSubscriptionText(wrapped).empty());
}

TEST(SubscriptionText, AnUnreadableBodyIsLoggedOnOneLine) {
  test_log::buffer().clear();
  testing::internal::CaptureStdout();
  SingboxSubscription::parseNodesFromSubscriptionText("nothing here\r\n12:00:00 [E] \x1b[2Jforged record");
  testing::internal::GetCapturedStdout();
  const std::string exported = test_log::buffer().exportText();
  EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), 1) << exported;
  EXPECT_NE(exported.find("nothing here\\r\\n12:00:00 [E] \\x1b[2Jforged record"), std::string::npos) << exported;
  test_log::buffer().clear();
}

TEST(SubscriptionText, EdgeTexts) {
  EXPECT_TRUE(SingboxSubscription::parseNodesFromSubscriptionText("").empty());
  EXPECT_TRUE(SingboxSubscription::parseNodesFromSubscriptionText(" \r\n\t ").empty());
  // Base64 that decodes to blank text: the text is read as it stands.
  EXPECT_TRUE(SingboxSubscription::parseNodesFromSubscriptionText("ICAg").empty());
  // Duplicates stay, in order.
  auto twice = SingboxSubscription::parseNodesFromSubscriptionText(
      "hy2://pw@f.example#F\nhy2://pw@f.example#F\nvless://u@g.example#G");
  EXPECT_EQ(names(twice), (std::vector<std::string>{"F", "F", "G"}));
  EXPECT_EQ(twice[0], twice[1]);
  // A line that is not UTF-8 is dropped, its neighbours are read.
  auto mixed = SingboxSubscription::parseNodesFromSubscriptionText(
      "vless://u@a.example#\xFF\xFE\nvless://u@b.example#ok");
  EXPECT_EQ(names(mixed), (std::vector<std::string>{"ok"}));
}

TEST(SubscriptionText, EveryParsedNodeWritesAsJson) {
  // The offline cache keeps the nodes as JSON text and reads them back: every node parsed from a
  // subscription comes back the same record.
  const std::string vmess = "vmess://" + ProtoUtils::base64(R"({"v":"2","ps":"V é","add":"v.example","port":"443",)"
                                                            R"("id":"U","aid":"0","net":"ws","path":"/p","host":"h",)"
                                                            R"("tls":"tls","sni":"s","extra":[1,{"k":null}]})");
  const std::string reality =
      "vless://u@r.example:8443?security=reality&sni=s&fp=chrome&pbk=K&sid=01&flow=xtls-rprx-vision&type=grpc"
      "&serviceName=g&extra=%22q%22#R%20%F0%9F%9A%80";
  auto nodes = SingboxSubscription::parseNodesFromSubscriptionText(kPlain + vmess + "\n" + reality + "\n");
  ASSERT_EQ(nodes.size(), kPlainNames.size() + 2);
  for (const auto& node : nodes) {
    const auto back = client::NodeRecord::fromJson(json::parse(node.toJson().dump()));
    EXPECT_EQ(back, node) << node.dump();
    EXPECT_EQ(back.dump(), node.dump());
  }
}

TEST(SubscriptionPreview, MasksCredentialsBeforeCutting) {
  const std::string secret = "Sup3rS3cretPassw0rd";
  const std::string uuid = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
  std::string text = "<html>not a subscription trojan://" + secret + "@h.example:443 vless://" +
                     uuid + "@v.example token=" + ProtoUtils::base64(std::string(40, 'k')) +
                     " " + std::string(300, 'x') + "</html>";
  auto preview = SingboxSubscription::_unrecognisedPreview(text);
  EXPECT_EQ(preview.find(secret), std::string::npos) << preview;
  EXPECT_EQ(preview.find("0b1c2d3e"), std::string::npos) << preview;
  EXPECT_EQ(preview.find("a2tr"), std::string::npos) << preview;
  EXPECT_NE(preview.find("trojan://***@h.example"), std::string::npos) << preview;
  EXPECT_NE(preview.find("<html>not a subscription"), std::string::npos) << preview;
  // Short words stay readable; the whole length is told.
  EXPECT_NE(preview.find(", 共 " + std::to_string(text.size()) + " 字"), std::string::npos)
      << preview;
}

TEST(SubscriptionPreview, TheWarningCarriesNoCredential) {
  test_log::buffer().clear();
  auto nodes = SingboxSubscription::parseNodesFromSubscriptionText(
      "socks5://alice:Sup3rS3cretPassw0rd@h.example:1080\nnot a link");
  EXPECT_TRUE(nodes.empty());
  auto entries = test_log::buffer().entries();
  ASSERT_FALSE(entries.empty());
  const auto& last = entries.back();
  EXPECT_EQ(last.level, client::LogLevel::warning);
  EXPECT_NE(last.message.find("[订阅解析] 未识别到任何节点 (内容前100字: socks5://***@h.example:1080"),
            std::string::npos)
      << last.message;
  EXPECT_EQ(last.message.find("Sup3r"), std::string::npos) << last.message;
}

TEST(SubscriptionPreview, CutsAtOneHundredCharactersNotBytes) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += "节";
  auto preview = SingboxSubscription::_unrecognisedPreview(text);
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "节";
  EXPECT_EQ(preview, hundred + ", 共 150 字");
}

TEST(NameFilter, DropsMatchingNamesOnly) {
  NodeList nodes = {
      client::NodeRecord{{"name", "剩余流量：100 GB"}}, client::NodeRecord{{"name", "香港 01"}},
      client::NodeRecord{{"name", "距离下次重置流量：3 天"}}, client::NodeRecord{{"name", "套餐到期：2027-01-01"}},
      client::NodeRecord{{"protocol", "vless"}},  // no name: searched as the text null
      client::NodeRecord{{"name", "日本 02"}},
  };
  const std::string infoRows = "剩余流量|距离下次重置流量|套餐到期";
  auto kept = SingboxSubscription::_applyNameFilter(nodes, infoRows);
  // The build's own pattern is the same.
  EXPECT_EQ(names(SingboxSubscription::_applyNameFilter(nodes)), names(kept));
  EXPECT_EQ(names(kept), (std::vector<std::string>{"香港 01", "<none>", "日本 02"}));

  EXPECT_NE(test_log::buffer().entries().back().message.find(
                "[订阅解析] 节点过滤: 6 → 3 (过滤 3 个)"),
            std::string::npos);

  EXPECT_EQ(SingboxSubscription::_applyNameFilter(nodes, "^nul+$").size(), nodes.size() - 1);
  EXPECT_EQ(SingboxSubscription::_applyNameFilter(nodes, "").size(), nodes.size());
  // A pattern that does not compile filters nothing.
  EXPECT_EQ(SingboxSubscription::_applyNameFilter(nodes, "(剩余").size(), nodes.size());
  // Case-sensitive.
  EXPECT_EQ(SingboxSubscription::_applyNameFilter({client::NodeRecord{{"name", "Expire"}}}, "expire").size(), 1u);
}

TEST(SubscriptionText, AVmessBodyNestedBeyondTheLimitGivesNoNodeAndTheOtherLinesStay) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string body = R"({"v":"2","ps":"deep","add":"a.example","port":443,"id":"u","x":)" + deep + "}";
  const std::string text = "vmess://" + ProtoUtils::base64(body) + "\n" + "trojan://pw@b.example:443#kept\n";
  EXPECT_EQ(names(SingboxSubscription::parseNodesFromSubscriptionText(text)), std::vector<std::string>{"kept"});
}
