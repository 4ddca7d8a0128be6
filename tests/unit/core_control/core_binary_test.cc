/*
 * Exercises how the core program and its two rule sets reach the support directory: copied from
 * the client's assets at a start or, for the rule sets, downloaded. BinaryTest builds a small
 * asset tree and points CLIENT_ASSETS_DIR at it; its tests mostly call
 * ensureBinaryFromAssetsIfMissing, which answers true when it installed the program and false when
 * the installed one already matched. RuleSetDownloadTest serves rule sets from a fake HTTP server
 * and checks whether each ends as updated, unchanged or failed. Both fixtures replace settings
 * that outlive a single test, so each TearDown puts them back.
 */
#include <sys/stat.h>

#include "client/services/singbox/singbox_binary.h"
#include "client/services/singbox/singbox_binary_detail.h"
#include "core_fixture.h"
#include "platform/async/scope.h"
#include "support/core/fake_http_server.h"

namespace core_binary_test {

using namespace client;

using core_test::EngineTest;
namespace fs = std::filesystem;

namespace {

// Copies the raw bytes through the stream buffer, so blanks, line ends and zero bytes survive. A
// file that cannot be opened reads as an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class BinaryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Without a program in place, the first call of a test has something to install.
    fs::remove(support + "/core");
    const char* bundled = std::getenv("CLIENT_ASSETS_DIR");
    // getenv answers null for an unset variable, and a std::string must not be built from null; an
    // unset variable is remembered as empty text.
    oldAssets = bundled ? bundled : "";
    assets = test_env::freshDir("assets");
    fs::create_directories(assets + "/singbox");
    std::ofstream(assets + "/singbox/sing-box") << "#!/bin/sh\nexit 0\n";
    // The lengths matter, because the tests expect them in the .asset markers: four bytes of magic
    // plus "geoip" make 9, plus "geosite" 11. The escape ends before the g, which is no
    // hexadecimal digit.
    std::ofstream(assets + "/singbox/geoip-cn.srs") << "SRS\x01geoip";
    std::ofstream(assets + "/singbox/geosite-cn.srs") << "SRS\x01geosite";
    setenv("CLIENT_ASSETS_DIR", assets.c_str(), 1);
    client::singbox_binary_detail::useProgramDir(test_env::freshDir("program"));
  }
  // The environment variable and the program directory belong to the whole process. Left as they
  // are, they would make later tests in it read this test's assets.
  void TearDown() override {
    setenv("CLIENT_ASSETS_DIR", oldAssets.c_str(), 1);
    client::singbox_binary_detail::useProgramDir(std::nullopt);
    EngineTest::TearDown();
  }
  std::string assets, oldAssets;
};

}  // namespace

TEST_F(BinaryTest, FirstStartInstallsEverythingAndTheSecondNothing) {
  EXPECT_TRUE(async::blockOn(SingboxBinary::ensureBinaryFromAssetsIfMissing()));
  EXPECT_EQ(readAll(support + "/core"), "#!/bin/sh\nexit 0\n");
  // The word struct is needed here, since stat also names the function called on the next line.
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

// Both scripts are 17 bytes long and differ in a single digit, so comparing sizes alone would keep
// the old program.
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
  // The marker ends in a line break, which must not keep it from being read as 11, the length of
  // the asset. If it did not match, the longer download would be replaced.
  std::ofstream(support + "/geosite-cn.srs.asset") << "11\n";
  client::singbox_binary_detail::copyRuleSetsFromAssets();
  EXPECT_EQ(readAll(support + "/geoip-cn.srs"), "SRS\x01GEOIP");
  EXPECT_EQ(readAll(support + "/geoip-cn.srs.asset"), "9");
  EXPECT_EQ(readAll(support + "/geosite-cn.srs"), "SRS\x01downloaded-newer");
  // A client version shipping an asset of another length replaces it.
  std::ofstream(assets + "/singbox/geosite-cn.srs") << "SRS\x01geosite-2";
  // The asset now has 4 + 9 = 13 bytes while the marker still says 11. This mismatch brings the
  // new file in, and the marker moves on to 13.
  client::singbox_binary_detail::copyRuleSetsFromAssets();
  EXPECT_EQ(readAll(support + "/geosite-cn.srs"), "SRS\x01geosite-2");
  EXPECT_EQ(readAll(support + "/geosite-cn.srs.asset"), "13");
}

TEST_F(BinaryTest, AMissingProgramAssetIsReported) {
  fs::remove(assets + "/singbox/sing-box");
  try {
    async::blockOn(SingboxBinary::ensureBinaryFromAssetsIfMissing());
    // FAIL records the failure and returns from the test, so a call that does not throw cannot
    // pass unnoticed.
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("assets/singbox/sing-box"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::exists(support + "/geoip-cn.srs")) << "rule sets are installed regardless";
}

// With neither file present there is no time to report. The loop further down swaps the two times
// between the files, so an answer that always came from the same file would fail one of its
// passes.
TEST_F(BinaryTest, RuleSetUpdatedAtIsTheNewerFileTime) {
  EXPECT_FALSE(SingboxBinary::ruleSetUpdatedAt());
  const auto older = fs::file_time_type::clock::now() - std::chrono::hours(48);
  const auto newer = fs::file_time_type::clock::now() - std::chrono::hours(2);
  std::ofstream(support + "/geosite-cn.srs") << "SRS\x01x";
  fs::last_write_time(support + "/geosite-cn.srs", older);
  auto only = SingboxBinary::ruleSetUpdatedAt();
  ASSERT_TRUE(only) << "one file is enough";
  // File times use a clock of their own. The expected value goes through the same conversion to
  // system time, which lets the two be compared exactly.
  EXPECT_EQ(*only, std::chrono::file_clock::to_sys(older));
  // Whichever of the two it is, the newer time counts.
  std::ofstream(support + "/geoip-cn.srs") << "SRS\x01y";
  for (auto [geoip, geosite] : {std::pair{newer, older}, std::pair{older, newer}}) {
    fs::last_write_time(support + "/geoip-cn.srs", geoip);
    fs::last_write_time(support + "/geosite-cn.srs", geosite);
    EXPECT_EQ(SingboxBinary::ruleSetUpdatedAt(), std::chrono::file_clock::to_sys(newer));
  }
}

// Whether a started task is done at once tells where the work went: a check that needs no file
// contents finishes inside start, while one that hands the reading to the worker is still pending
// there and ends only in blockOn.
TEST_F(BinaryTest, TheReadinessCheckHashesOnTheWorkerAndReusesAnUnchangedComparison) {
  async::blockOn(SingboxBinary::ensureBinaryFromAssetsIfMissing());
  async::Scope scope;
  // The first comparison reads both files on the worker: the UI thread is free meanwhile.
  auto first = scope.start(SingboxBinary::ensureBinaryFromAssetsIfMissing());
  EXPECT_FALSE(first.done()) << "the files were read on the UI thread";
  EXPECT_FALSE(async::blockOn(first.join())) << "the installed program is the asset";
  // Nothing changed: the comparison is not made again.
  auto again = scope.start(SingboxBinary::ensureBinaryFromAssetsIfMissing());
  EXPECT_TRUE(again.done());
  EXPECT_FALSE(async::blockOn(again.join()));
  // A new modification time (same size, other contents) compares again, and finds the change.
  std::ofstream(support + "/core") << "#!/bin/sh\nexit 7\n";
  fs::last_write_time(support + "/core", fs::file_time_type::clock::now() + std::chrono::seconds(5));
  auto changed = scope.start(SingboxBinary::ensureBinaryFromAssetsIfMissing());
  EXPECT_FALSE(changed.done());
  EXPECT_TRUE(async::blockOn(changed.join())) << "installed again";
  EXPECT_EQ(readAll(support + "/core"), "#!/bin/sh\nexit 0\n");
}

namespace {
// A new modification time, well clear of the old one whatever the file system's granularity.
void rewriteLater(const std::string& path, const std::string& text, int seconds) {
  // The temporary stream is closed at the end of this statement. Only then may the time be set,
  // because writing the contents out later would replace it with the current time.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
}
}  // namespace

TEST_F(BinaryTest, LaterStartsReuseRecordedDigestsOnlyForFilesThatAreUnchanged) {
  // The first call installs the program; the second compares it with the asset, and after it the
  // record must exist.
  async::blockOn(SingboxBinary::ensureBinaryFromAssetsIfMissing());
  async::blockOn(SingboxBinary::ensureBinaryFromAssetsIfMissing());
  const std::string record = support + "/" + SingboxBinary::kDigestRecord;
  ASSERT_TRUE(fs::exists(record)) << "the comparison was not recorded";
  // Masking with all permission bits and comparing for equality demands exactly read and write for
  // the owner, nothing for group or others.
  EXPECT_EQ(fs::status(record).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  async::Scope scope;
  auto check = [&] { return scope.start(SingboxBinary::ensureBinaryFromAssetsIfMissing()); };

  // What a later start finds: both files as recorded, so neither is read.
  auto unchanged = check();
  EXPECT_TRUE(unchanged.done()) << "the files were read again";
  EXPECT_FALSE(async::blockOn(unchanged.join()));

  // A record that cannot be trusted costs a fresh comparison, never a wrong answer.
  const std::string badDigest = R"({"files":[{"path":")" + support + R"(/core","size":17,"mtime_ns":1,"sha256":"zz"}]})";
  // The records are empty, cut off, an array instead of an object, an entry whose path is a
  // number, and an entry for the right path whose digest is not hexadecimal. The program and asset
  // stay untouched, so a check that is still pending shows that the record file itself is
  // consulted, not just something kept in memory. The answer remains false, as nothing needs
  // installing.
  for (const std::string& damaged : {std::string(), std::string("{\"files\":"), std::string("[1,2]"),
                                    std::string(R"({"files":[{"path":7}]})"), badDigest}) {
    std::ofstream(record, std::ios::trunc) << damaged;
    auto again = check();
    EXPECT_FALSE(again.done()) << damaged;
    EXPECT_FALSE(async::blockOn(again.join())) << damaged;
  }

  // A new asset of the same size is read again, and replaces the program.
  rewriteLater(assets + "/singbox/sing-box", "#!/bin/sh\nexit 2\n", 5);
  auto newAsset = check();
  EXPECT_FALSE(newAsset.done());
  EXPECT_TRUE(async::blockOn(newAsset.join()));
  EXPECT_EQ(readAll(support + "/core"), "#!/bin/sh\nexit 2\n");
  // Once the new asset is in place, the next check must settle on it and not install it again.
  EXPECT_FALSE(async::blockOn(SingboxBinary::ensureBinaryFromAssetsIfMissing()));

  // A damaged copy of the same size is refused although the asset's digest was on record.
  rewriteLater(support + "/core", "#!/bin/sh\nexit 9\n", 10);
  auto damagedCopy = check();
  EXPECT_FALSE(damagedCopy.done());
  EXPECT_TRUE(async::blockOn(damagedCopy.join())) << "installed again";
  EXPECT_EQ(readAll(support + "/core"), "#!/bin/sh\nexit 2\n");
}

namespace {
// Serves the rule sets from a local server that belongs to the test. The replaced source list is
// reset before the base class tears down, so no later test is sent to this server's address.
class RuleSetDownloadTest : public EngineTest {
 protected:
  void TearDown() override {
    client::singbox_binary_detail::useRuleSetSources(std::nullopt);
    EngineTest::TearDown();
  }
  // Each rule set from the directory `first` on the server, then from `second`.
  void sources(const std::string& first, const std::string& second) {
    // The parts of the address are joined without a separator, so both directories must begin and
    // end with a slash: "/good/" and "geoip-cn.srs" give "/good/geoip-cn.srs". The order in the
    // list is the order in which the sources are tried.
    std::map<std::string, std::vector<std::string>> urls;
    for (const auto& name : SingboxBinary::ruleSetNames()) {
      urls[name] = {server.url() + first + name, server.url() + second + name};
    }
    client::singbox_binary_detail::useRuleSetSources(urls);
  }
  test_http::FakeHttpServer server;
};

// An answer that takes its time: the head after `headTicks` ticks, then "SRS\x01" and one more
// byte per tick, `drips` times, then the end.
test_http::FakeHttpServer::Handler slowly(unsigned tickMs, int headTicks, int drips) {
  return test_http::trickled({tickMs, headTicks, "application/octet-stream", "SRS\x01", "x", drips, ""});
}

const std::string kGood("SRS\x01good", 8);
}  // namespace

// Each case breaks one limit and leaves the others wide. The late head takes 20 ticks of 50 ms
// against a limit of 200 ms; the dripping body takes 75 ticks of 40 ms against 300 ms. Every time
// the second source must supply both files.
TEST_F(RuleSetDownloadTest, EachPhaseHasItsOwnLimitAndAnOverlongBodyMovesToTheNextSource) {
  auto& t = core().timings;
  for (const char* name : {"geoip-cn.srs", "geosite-cn.srs"}) {
    server.reply(std::string("/good/") + name, 200, "application/octet-stream", kGood);
    server.reply(std::string("/huge/") + name, 200, "application/octet-stream",
                 "SRS\x01" + std::string(SingboxBinary::kRuleSetMaxBytes, 'x'));
    server.route(std::string("/late-head/") + name, slowly(50, 20, 0));
    server.route(std::string("/drip/") + name, slowly(40, 0, 75));
  }
  struct Case {
    const char* first;
    std::chrono::milliseconds head, body;
  } cases[] = {
      // The head comes after about 1 s: past the head's limit, well within the body's.
      {"/late-head/", std::chrono::milliseconds(200), std::chrono::milliseconds(3000)},
      // A byte every 40 ms for 3 s: each chunk is quick, the whole body is not.
      {"/drip/", std::chrono::milliseconds(3000), std::chrono::milliseconds(300)},
      // One byte past the cap.
      {"/huge/", std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)},
  };
  for (const auto& c : cases) {
    t.ruleSetHead = c.head;
    t.ruleSetBody = c.body;
    // The previous case left the good files behind. Without removing them, the same bytes would
    // arrive again and be reported as unchanged instead of updated.
    for (const char* name : {"geoip-cn.srs", "geosite-cn.srs"}) fs::remove(support + "/" + name);
    sources(c.first, "/good/");
    RuleSetUpdateResult result = async::blockOn(SingboxBinary::updateRuleSets(std::nullopt, t));
    EXPECT_EQ(result.updated, (std::vector<std::string>{"geoip-cn.srs", "geosite-cn.srs"}))
        << c.first << (result.failed.empty() ? "" : ": " + result.failed.begin()->second);
    // Only the paths under "/good/" serve these bytes, so finding them proves that the first
    // source was given up.
    EXPECT_EQ(readAll(support + "/geoip-cn.srs"), kGood) << c.first << ": the first source must fail";
  }
}

// For geoip the 404 is passed over and the second source's bytes are stored. For geosite the first
// answer is too short to hold the four bytes of magic, and the second equals the file already
// there, so it counts as unchanged rather than updated.
TEST_F(RuleSetDownloadTest, TheFirstGoodSourceDecidesAndBadAnswersMoveToTheNext) {
  server.reply("/a/geoip-cn.srs", 404, "text/plain", "missing");
  server.reply("/b/geoip-cn.srs", 200, "application/octet-stream", std::string("SRS\x01new-geoip", 13));
  server.reply("/a/geosite-cn.srs", 200, "application/octet-stream", "SRS");
  server.reply("/b/geosite-cn.srs", 200, "application/octet-stream", std::string("SRS\x01same", 8));
  std::ofstream(support + "/geosite-cn.srs", std::ios::binary) << std::string("SRS\x01same", 8);
  client::singbox_binary_detail::useRuleSetSources(std::map<std::string, std::vector<std::string>>{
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

// Two kinds of failure are covered, an HTTP error status and a port where nothing listens. Each
// rule set must get its own entry in failed, and the one for the status must name it.
TEST_F(RuleSetDownloadTest, EverySourceFailingIsReportedPerRuleSet) {
  server.reply("/x/geoip-cn.srs", 404, "text/plain", "");
  client::singbox_binary_detail::useRuleSetSources(std::map<std::string, std::vector<std::string>>{
      {"geoip-cn.srs", {server.url() + "/x/geoip-cn.srs"}},
      {"geosite-cn.srs", {"http://127.0.0.1:" + std::to_string(test_http::closedPort()) + "/geosite-cn.srs"}}});
  RuleSetUpdateResult result = async::blockOn(SingboxBinary::updateRuleSets(std::nullopt));
  EXPECT_TRUE(result.allFailed());
  ASSERT_EQ(result.failed.count("geoip-cn.srs"), 1u);
  EXPECT_NE(result.failed["geoip-cn.srs"].find("HTTP 404"), std::string::npos) << result.failed["geoip-cn.srs"];
  EXPECT_EQ(result.failed.count("geosite-cn.srs"), 1u);
}

// The length of 15 is given explicitly because the data contains zero bytes; taken as a C string,
// it would end after seven. One rule set starts out missing and the other with identical contents,
// so both the storing and the comparing have to be exact to the byte.
TEST_F(RuleSetDownloadTest, ARuleSetIsKeptByteForByteWhateverBytesItHolds) {
  // Real rule sets are compressed binary data: no byte may be taken for broken text.
  const std::string binary("SRS\x01\x1f\x8b\x08\x00\xff\xfe\x80\xc3\x28\x00\x01", 15);
  server.reply("/geoip-cn.srs", 200, "application/octet-stream", binary);
  server.reply("/geosite-cn.srs", 200, "application/octet-stream", binary);
  std::ofstream(support + "/geosite-cn.srs", std::ios::binary) << binary;
  client::singbox_binary_detail::useRuleSetSources(std::map<std::string, std::vector<std::string>>{
      {"geoip-cn.srs", {server.url() + "/geoip-cn.srs"}}, {"geosite-cn.srs", {server.url() + "/geosite-cn.srs"}}});

  RuleSetUpdateResult result = async::blockOn(SingboxBinary::updateRuleSets(std::nullopt));
  EXPECT_EQ(result.updated, (std::vector<std::string>{"geoip-cn.srs"}));
  EXPECT_EQ(result.unchanged, (std::vector<std::string>{"geosite-cn.srs"}));
  EXPECT_EQ(readAll(support + "/geoip-cn.srs"), binary);
}

}  // namespace core_binary_test
