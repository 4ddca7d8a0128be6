#include <sys/stat.h>

#include "client/services/singbox/singbox_binary.h"
#include "core_fixture.h"
#include "support/core/fake_http_server.h"

using namespace client;
using core_test::EngineTest;
namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class BinaryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fs::remove(support + "/core");
    const char* bundled = std::getenv("CLIENT_ASSETS_DIR");
    oldAssets = bundled ? bundled : "";
    assets = test_env::freshDir("assets");
    fs::create_directories(assets + "/singbox");
    std::ofstream(assets + "/singbox/sing-box") << "#!/bin/sh\nexit 0\n";
    std::ofstream(assets + "/singbox/geoip-cn.srs") << "SRS\x01geoip";
    std::ofstream(assets + "/singbox/geosite-cn.srs") << "SRS\x01geosite";
    setenv("CLIENT_ASSETS_DIR", assets.c_str(), 1);
    SingboxBinary::setProgramDirForTests(test_env::freshDir("program"));
  }
  void TearDown() override {
    setenv("CLIENT_ASSETS_DIR", oldAssets.c_str(), 1);
    SingboxBinary::setProgramDirForTests(std::nullopt);
    EngineTest::TearDown();
  }
  std::string assets, oldAssets;
};

}  // namespace

TEST_F(BinaryTest, FirstStartInstallsEverythingAndTheSecondNothing) {
  EXPECT_TRUE(async::blockOn(SingboxBinary::ensureBinaryFromAssetsIfMissing()));
  EXPECT_EQ(readAll(support + "/core"), "#!/bin/sh\nexit 0\n");
  struct stat info {};
  ASSERT_EQ(::stat((support + "/core").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  EXPECT_FALSE(fs::exists(support + "/core.new"));
  EXPECT_EQ(readAll(support + "/geoip-cn.srs"), "SRS\x01geoip");
  EXPECT_EQ(readAll(support + "/geoip-cn.srs.asset"), "9");
  EXPECT_EQ(readAll(support + "/geosite-cn.srs.asset"), "11");
  EXPECT_EQ(SingboxBinary::resolveRunnableBinaryPath(), support + "/core");

  EXPECT_FALSE(async::blockOn(SingboxBinary::ensureBinaryFromAssetsIfMissing()));
}

TEST_F(BinaryTest, ANewAssetIsInstalledEvenWhenItsSizeIsTheSame) {
  async::blockOn(SingboxBinary::ensureBinaryFromAssetsIfMissing());
  std::ofstream(assets + "/singbox/sing-box") << "#!/bin/sh\nexit 1\n";
  EXPECT_TRUE(async::blockOn(SingboxBinary::ensureBinaryFromAssetsIfMissing()));
  EXPECT_EQ(readAll(support + "/core"), "#!/bin/sh\nexit 1\n");
}

TEST_F(BinaryTest, RuleSetMarkersDecideWhatTheAssetsReplace) {
  // Same length, no marker: only the marker is written.
  std::ofstream(support + "/geoip-cn.srs") << "SRS\x01GEOIP";
  // A download of another length stays in place while its marker equals the asset's length.
  std::ofstream(support + "/geosite-cn.srs") << "SRS\x01downloaded-newer";
  std::ofstream(support + "/geosite-cn.srs.asset") << "11\n";
  SingboxBinary::_copyRuleSetsFromAssets();
  EXPECT_EQ(readAll(support + "/geoip-cn.srs"), "SRS\x01GEOIP");
  EXPECT_EQ(readAll(support + "/geoip-cn.srs.asset"), "9");
  EXPECT_EQ(readAll(support + "/geosite-cn.srs"), "SRS\x01downloaded-newer");
  // A client version shipping an asset of another length replaces it.
  std::ofstream(assets + "/singbox/geosite-cn.srs") << "SRS\x01geosite-2";
  SingboxBinary::_copyRuleSetsFromAssets();
  EXPECT_EQ(readAll(support + "/geosite-cn.srs"), "SRS\x01geosite-2");
  EXPECT_EQ(readAll(support + "/geosite-cn.srs.asset"), "13");
}

TEST_F(BinaryTest, AMissingProgramAssetIsReported) {
  fs::remove(assets + "/singbox/sing-box");
  try {
    async::blockOn(SingboxBinary::ensureBinaryFromAssetsIfMissing());
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("assets/singbox/sing-box"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::exists(support + "/geoip-cn.srs")) << "rule sets are installed regardless";
}

TEST_F(BinaryTest, RuleSetUpdatedAtIsTheNewerFileTime) {
  EXPECT_FALSE(SingboxBinary::ruleSetUpdatedAt());
  std::ofstream(support + "/geosite-cn.srs") << "SRS\x01x";
  auto only = SingboxBinary::ruleSetUpdatedAt();
  ASSERT_TRUE(only);
  EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *only), std::chrono::minutes(1));
}

namespace {
class RuleSetDownloadTest : public EngineTest {
 protected:
  void TearDown() override {
    SingboxBinary::setRuleSetSourcesForTests(std::nullopt);
    EngineTest::TearDown();
  }
  test_http::FakeHttpServer server;
};
}  // namespace

TEST_F(RuleSetDownloadTest, TheFirstGoodSourceDecidesAndBadAnswersMoveToTheNext) {
  server.reply("/a/geoip-cn.srs", 404, "text/plain", "missing");
  server.reply("/b/geoip-cn.srs", 200, "application/octet-stream", std::string("SRS\x01new-geoip", 13));
  server.reply("/a/geosite-cn.srs", 200, "application/octet-stream", "SRS");
  server.reply("/b/geosite-cn.srs", 200, "application/octet-stream", std::string("SRS\x01same", 8));
  std::ofstream(support + "/geosite-cn.srs", std::ios::binary) << std::string("SRS\x01same", 8);
  SingboxBinary::setRuleSetSourcesForTests(std::map<std::string, std::vector<std::string>>{
      {"geoip-cn.srs", {server.url() + "/a/geoip-cn.srs", server.url() + "/b/geoip-cn.srs"}},
      {"geosite-cn.srs", {server.url() + "/a/geosite-cn.srs", server.url() + "/b/geosite-cn.srs"}}});

  RuleSetUpdateResult result = async::blockOn(SingboxBinary::updateRuleSets(std::nullopt));
  EXPECT_EQ(result.updated, (std::vector<std::string>{"geoip-cn.srs"}));
  EXPECT_EQ(result.unchanged, (std::vector<std::string>{"geosite-cn.srs"})) << "three bytes are refused as bad magic";
  EXPECT_TRUE(result.failed.empty());
  EXPECT_FALSE(result.allFailed());
  EXPECT_EQ(readAll(support + "/geoip-cn.srs"), std::string("SRS\x01new-geoip", 13));
  for (const auto& entry : fs::directory_iterator(support)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "no temporary file is left";
  }
}

TEST_F(RuleSetDownloadTest, EverySourceFailingIsReportedPerRuleSet) {
  server.reply("/x/geoip-cn.srs", 404, "text/plain", "");
  SingboxBinary::setRuleSetSourcesForTests(std::map<std::string, std::vector<std::string>>{
      {"geoip-cn.srs", {server.url() + "/x/geoip-cn.srs"}},
      {"geosite-cn.srs", {"http://127.0.0.1:" + std::to_string(test_http::closedPort()) + "/geosite-cn.srs"}}});
  RuleSetUpdateResult result = async::blockOn(SingboxBinary::updateRuleSets(std::nullopt));
  EXPECT_TRUE(result.allFailed());
  ASSERT_EQ(result.failed.count("geoip-cn.srs"), 1u);
  EXPECT_NE(result.failed["geoip-cn.srs"].find("HTTP 404"), std::string::npos) << result.failed["geoip-cn.srs"];
  EXPECT_EQ(result.failed.count("geosite-cn.srs"), 1u);
}

TEST_F(RuleSetDownloadTest, ARuleSetIsKeptByteForByteWhateverBytesItHolds) {
  // Real rule sets are compressed binary data: no byte may be taken for broken text.
  const std::string binary("SRS\x01\x1f\x8b\x08\x00\xff\xfe\x80\xc3\x28\x00\x01", 15);
  server.reply("/geoip-cn.srs", 200, "application/octet-stream", binary);
  server.reply("/geosite-cn.srs", 200, "application/octet-stream", binary);
  std::ofstream(support + "/geosite-cn.srs", std::ios::binary) << binary;
  SingboxBinary::setRuleSetSourcesForTests(std::map<std::string, std::vector<std::string>>{
      {"geoip-cn.srs", {server.url() + "/geoip-cn.srs"}}, {"geosite-cn.srs", {server.url() + "/geosite-cn.srs"}}});

  RuleSetUpdateResult result = async::blockOn(SingboxBinary::updateRuleSets(std::nullopt));
  EXPECT_EQ(result.updated, (std::vector<std::string>{"geoip-cn.srs"}));
  EXPECT_EQ(result.unchanged, (std::vector<std::string>{"geosite-cn.srs"}));
  EXPECT_EQ(readAll(support + "/geoip-cn.srs"), binary);
}
