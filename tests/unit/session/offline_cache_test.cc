#include <chrono>
#include <memory>
#include <string>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <utime.h>

#include "client/services/crypto_helper.h"
#include "client/services/input_limits.h"
#include "client/services/offline_cache.h"
#include "client/services/offline_cache_internal.h"
#include "client/services/panel_client.h"
#include "client/services/pref_keys.h"
#include "client/services/request.h"
#include "platform/async/cancel.h"
#include "platform/async/clock.h"
#include "platform/async/run.h"
#include "platform/async/scope.h"
#include "platform/async/virtual_clock.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace offline_cache_test {

using namespace std::chrono_literals;

namespace {

using client::NodeList;
using client::OfflineCache;
using client::detail::offlineCacheFile;

// Counts in `cancelled` whether `task` ended with Cancelled.
async::Task<void> countingCancelled(async::Task<void> task, int* cancelled) {
  try {
    co_await std::move(task);
  } catch (const async::Cancelled&) {
    ++*cancelled;
  }
}

class OfflineCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
    g_remove(offlineCacheFile().c_str());
  }
  void TearDown() override {
    g_remove(offlineCacheFile().c_str());
    async::setClock(nullptr);
  }

  static NodeList nodes(int count) {
    NodeList list;
    for (int i = 0; i < count; ++i) {
      client::NodeRecord node;
      node["protocol"] = "vless";
      node["name"] = "node " + std::to_string(i);
      node["port"] = 443 + i;
      list.push_back(node);
    }
    return list;
  }
  static nlohmann::json subscribe(const std::string& token) {
    return nlohmann::json{{"plan_id", 3}, {"token", token}, {"expired_at", 1900000000}};
  }

  static std::string fileText() {
    gchar* data = nullptr;
    if (!g_file_get_contents(offlineCacheFile().c_str(), &data, nullptr, nullptr)) return {};
    std::string text(data);
    g_free(data);
    return text;
  }
  // A cache file of our own making, for shapes a save never writes.
  static void writeRecord(const std::string& json) {
    const std::string key = async::blockOn(client::localCacheKey());
    const std::string sealed = client::CryptoHelper::encryptLocal(json, key);
    ASSERT_TRUE(g_file_set_contents(offlineCacheFile().c_str(), sealed.c_str(), -1, nullptr));
  }
  std::optional<std::int64_t> savedAtPref() const {
    return prefs.find(client::prefkeys::offlineCacheSavedAt);
  }

  // Who is signed in to the client now.
  client::SnapshotOwner mine() { return cache.currentOwner(); }

  std::shared_ptr<async::VirtualClock> clock;
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::PanelClient panelClient{prefs};
  OfflineCache& cache = panelClient.offlineCache();
};

TEST_F(OfflineCacheTest, SaveThenLoadGivesTheSameDataAndTime) {
  async::blockOn(cache.save(nodes(3), subscribe("t1"), mine()));
  const auto snapshot = async::blockOn(cache.load(mine().account));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->subscribe, subscribe("t1"));
  ASSERT_EQ(snapshot->nodes.size(), 3u);
  EXPECT_EQ(snapshot->nodes[2].text(client::NodeRecord::Field::name), "node 2");
  // Member order of a node survives the round trip.
  EXPECT_EQ(snapshot->nodes[0].toJson().begin().key(), "protocol");
  EXPECT_EQ(snapshot->savedAt, std::chrono::time_point_cast<std::chrono::milliseconds>(clock->system_now()));
  // On disk only the local format: nothing readable.
  const std::string text = fileText();
  EXPECT_EQ(text.rfind("f1:", 0), 0u);
  EXPECT_EQ(text.find("node"), std::string::npos);
  const auto hash = prefs.find(client::prefkeys::offlineCacheHash);
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->size(), 64u);
}

// A cache saved before subscriptions had a node bound comes back bounded.
TEST_F(OfflineCacheTest, ACachedListPastTheNodeBoundLoadsTheFirstNodes) {
  async::blockOn(cache.save(nodes(5), subscribe("t1"), mine()));
  client::InputLimits limits;
  limits.maxNodes = 3;
  client::PanelClient bounded(prefs, {.limits = limits});
  const auto snapshot = async::blockOn(bounded.offlineCache().load(mine().account));
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->nodes.size(), 3u);
  EXPECT_EQ(snapshot->nodes[2].text(client::NodeRecord::Field::name), "node 2");
}

TEST_F(OfflineCacheTest, UnchangedContentIsWrittenOnceAndOnlyRetimed) {
  async::blockOn(cache.save(nodes(2), subscribe("t1"), mine()));
  const std::string first = fileText();
  const auto firstTime = savedAtPref();
  clock->advance(90s);
  async::blockOn(cache.save(nodes(2), subscribe("t1"), mine()));
  // A second write would show a fresh IV.
  EXPECT_EQ(fileText(), first);
  ASSERT_TRUE(savedAtPref() && firstTime);
  EXPECT_EQ(*savedAtPref() - *firstTime, 90000);

  // The digest alone does not stand for the file: deleted by hand, it is written again.
  g_remove(offlineCacheFile().c_str());
  async::blockOn(cache.save(nodes(2), subscribe("t1"), mine()));
  EXPECT_FALSE(fileText().empty());
  EXPECT_TRUE(async::blockOn(cache.load(mine().account)));
}

TEST_F(OfflineCacheTest, EmptyNodeListChangesNothing) {
  async::blockOn(cache.save(nodes(1), subscribe("t1"), mine()));
  const std::string before = fileText();
  const auto time = savedAtPref();
  clock->advance(5s);
  async::blockOn(cache.save({}, subscribe("changed"), mine()));
  EXPECT_EQ(fileText(), before);
  EXPECT_EQ(savedAtPref(), time);
  EXPECT_EQ(async::blockOn(cache.load(mine().account))->subscribe, subscribe("t1"));
}

TEST_F(OfflineCacheTest, MissingSavedTimeFallsBackToTheFileTime) {
  async::blockOn(cache.save(nodes(1), subscribe("t1"), mine()));
  async::blockOn(prefs.remove(client::prefkeys::offlineCacheSavedAt));
  // A file time far from the virtual clock, so the two cannot be mixed up.
  struct utimbuf times {};
  times.actime = times.modtime = 1577836800;  // 2020-01-01
  ASSERT_EQ(utime(offlineCacheFile().c_str(), &times), 0);
  const auto snapshot = async::blockOn(cache.load(mine().account));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->savedAt.time_since_epoch(), std::chrono::seconds(1577836800));
}

TEST_F(OfflineCacheTest, RecordShapes) {
  const struct {
    const char* record;
    int nodes;  // -1: no snapshot
  } cases[] = {
      {R"({"v":1,"subscribe":{},"nodes":[{"name":"a"},"text",3,null,{"name":"b"}]})", 2},
      {R"({"v":1,"subscribe":{},"nodes":{"name":"a"}})", -1},
      {R"({"subscribe":[],"nodes":[]})", -1},
      {R"({"nodes":[]})", -1},
      {R"({"v":7,"subscribe":{"x":1},"nodes":[]})", 0},  // the version is not looked at
      {R"([1,2])", -1},
      {R"(not json at all)", -1},
  };
  for (const auto& c : cases) {
    writeRecord(c.record);
    const auto snapshot = async::blockOn(cache.load(mine().account));
    if (c.nodes < 0) {
      EXPECT_FALSE(snapshot) << c.record;
    } else {
      ASSERT_TRUE(snapshot) << c.record;
      EXPECT_EQ(snapshot->nodes.size(), static_cast<size_t>(c.nodes)) << c.record;
    }
  }
}

// A snapshot is the sign-in's it was fetched for: another token's load gets nothing, and nothing
// saved for a session that a logout has ended stays, whether it was asked for before the
// logout's clear or after it.
TEST_F(OfflineCacheTest, OnlyTheSignedInAccountsSnapshotLoadsAndAnEndedSessionSavesNothing) {
  auto& panel = panelClient.state();
  panel.currentAuthToken = "token-A";
  const auto a = cache.currentOwner();
  async::blockOn(cache.save(nodes(2), subscribe("t1"), mine()));
  EXPECT_TRUE(async::blockOn(cache.load(mine().account)));
  EXPECT_EQ(fileText().find("token-A"), std::string::npos);
  panel.currentAuthToken = "token-B";
  EXPECT_FALSE(async::blockOn(cache.load(mine().account))) << "another sign-in's snapshot";
  EXPECT_FALSE(async::blockOn(cache.load(std::string()))) << "nobody's";
  EXPECT_TRUE(async::blockOn(cache.load(a.account)));
  const auto b = cache.currentOwner();
  EXPECT_NE(a.account, b.account);

  async::blockOn(cache.clear());
  async::Scope scope;
  // The save waits for the save before it; the logout ends the session meanwhile and clears.
  scope.spawn(cache.save(nodes(3), subscribe("first"), b));
  scope.spawn(cache.save(nodes(1), subscribe("late"), b));
  cache.endSession();
  async::blockOn(cache.clear());
  async::blockOn(cache.save({}, {}, mine()));  // the queue has run everything before it
  EXPECT_FALSE(g_file_test(offlineCacheFile().c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(prefs.contains(client::prefkeys::offlineCacheHash));
  async::blockOn(cache.save(nodes(1), subscribe("later"), b));
  EXPECT_FALSE(g_file_test(offlineCacheFile().c_str(), G_FILE_TEST_EXISTS)) << "asked for after the logout";
  panel.currentAuthToken.reset();
}

// A saved session's snapshot is read ahead at start-up: the next load of that sign-in gets what
// was read, unless the cache changed or the session ended meanwhile; then it reads anew.
TEST_F(OfflineCacheTest, AReadAheadIsTheNextLoadOfItsSignInUnlessTheCacheChangedMeanwhile) {
  panelClient.state().currentAuthToken = "token-A";
  const std::string a = mine().account;
  const auto loaded = [&](const std::string& account) -> std::string {
    auto snapshot = async::blockOn(cache.load(account));
    return snapshot ? snapshot->subscribe.value("token", "?") : "none";
  };
  const auto saved = [&](const std::string& token) {
    async::blockOn(cache.save(nodes(2), subscribe(token), mine()));
  };

  saved("t1");
  cache.readAhead();
  g_remove(offlineCacheFile().c_str());
  EXPECT_EQ(loaded(a), "t1") << "the read ahead";
  EXPECT_EQ(loaded(a), "none") << "a second load reads anew";

  saved("t1");
  cache.readAhead();
  saved("t2");
  EXPECT_EQ(loaded(a), "t2") << "a save meanwhile";

  cache.readAhead();
  async::blockOn(cache.clear());
  EXPECT_EQ(loaded(a), "none") << "a clear meanwhile";

  saved("t3");
  cache.readAhead();
  g_remove(offlineCacheFile().c_str());
  cache.endSession();
  EXPECT_EQ(loaded(a), "none") << "the session ended meanwhile";

  saved("t4");
  cache.readAhead();
  g_remove(offlineCacheFile().c_str());
  EXPECT_EQ(loaded("someone else"), "none") << "another sign-in's load";
  EXPECT_EQ(loaded(a), "none") << "read ahead for a load that went to another sign-in";
  panelClient.state().currentAuthToken.reset();
}

// A second client alive (a test's, or a second window's) signed in as someone else: a snapshot is
// the sign-in's of the client it was asked through.
TEST_F(OfflineCacheTest, TheOwnerIsTheSignInOfTheClientAskedWhileANewerOneIsAlive) {
  panelClient.state().currentAuthToken = "token-A";
  client::PanelClient newer(prefs);
  newer.state().currentAuthToken = "token-B";
  async::blockOn(cache.save(nodes(2), subscribe("t1"), mine()));
  EXPECT_TRUE(async::blockOn(cache.load(mine().account)));
  EXPECT_FALSE(async::blockOn(cache.load(newer.offlineCache().currentOwner().account)))
      << "the newer client's sign-in loads the snapshot";
  panelClient.state().currentAuthToken.reset();
}

// Each client's logouts end its own sessions: a logout of one drops nothing of a save under way
// in another client alive beside it, and its own ended session still saves nothing.
TEST_F(OfflineCacheTest, ALogoutOfOneClientLeavesTheSavesOfAnotherAlone) {
  panelClient.state().currentAuthToken = "token-A";
  const auto endedHere = mine();
  client::PanelClient other(prefs);
  other.state().currentAuthToken = "token-B";
  auto& theirs = other.offlineCache();
  const auto owner = theirs.currentOwner();
  async::Scope scope;
  // The second save waits in the other client's queue while the first is written.
  scope.spawn(theirs.save(nodes(1), subscribe("first"), owner));
  scope.spawn(theirs.save(nodes(2), subscribe("second"), owner));
  cache.endSession();
  ASSERT_TRUE(async::pumpUntil([&] { return scope.pending() == 0; }));
  const auto snapshot = async::blockOn(theirs.load(owner.account));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->subscribe["token"], "second");
  EXPECT_EQ(theirs.currentOwner().session, owner.session);

  async::blockOn(cache.save(nodes(3), subscribe("ended"), endedHere));
  EXPECT_EQ(async::blockOn(theirs.load(owner.account))->subscribe["token"], "second");
  panelClient.state().currentAuthToken.reset();
}

// A client that goes while saves are under way and queued takes them with it: their callers see
// Cancelled, and nothing of them reaches the disk afterwards.
TEST_F(OfflineCacheTest, SavesUnderWayEndWithTheirClient) {
  auto other = std::make_unique<client::PanelClient>(prefs);
  auto& theirs = other->offlineCache();
  const auto owner = theirs.currentOwner();
  int cancelled = 0;
  async::Scope scope;
  scope.spawn(countingCancelled(theirs.save(nodes(1), subscribe("first"), owner), &cancelled));
  scope.spawn(countingCancelled(theirs.save(nodes(2), subscribe("second"), owner), &cancelled));
  other.reset();
  ASSERT_TRUE(async::pumpUntil([&] { return scope.pending() == 0; }));
  EXPECT_EQ(cancelled, 2);
  EXPECT_FALSE(g_file_test(offlineCacheFile().c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(prefs.contains(client::prefkeys::offlineCacheHash));
}

// Records a parser makes are kept in a form of their own; any other shape a cache holds (an
// older program's, or one edited by hand) must be written back byte for byte all the same.
TEST_F(OfflineCacheTest, CachedRecordsOfEveryShapeWriteBackWhole) {
  const std::string record =
      R"({"v":1,"subscribe":{},"nodes":[)"
      R"({"protocol":"vless","name":"a","address":"a.example","port":443,"uuid":"u","rawConfig":{"type":"ws","alpn":["h2"]},"rate":"1.5"},)"
      R"({"protocol":"trojan","name":"b","address":"b.example","port":8443,"rawConfig":{},"rate":null},)"
      R"({"protocol":"vmess","name":"c","address":"c.example","port":443,"uuid":"u","alterId":2,"rawConfig":{"net":"tcp"}},)"
      R"({"name":"d","protocol":"vless","address":"d.example","port":443,"rawConfig":{}},)"
      R"({"protocol":"vless","name":"e","address":"e.example","port":"443","rawConfig":{}},)"
      R"({"protocol":"vless","name":7,"address":"f.example","port":4294967296,"rawConfig":{"x":{"y":[1.5,{}]}}},)"
      R"({"protocol":"vless","name":"g","address":"g.example","port":443,"rawConfig":"text"},)"
      R"({"protocol":"vless","name":"h","address":"h.example","port":443,"rawConfig":{},"rate":{"up":2}},)"
      R"({"name":"i"}]})";
  writeRecord(record);
  auto snapshot = async::blockOn(cache.load(mine().account));
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->nodes.size(), 9u);
  g_remove(offlineCacheFile().c_str());
  async::blockOn(cache.save(std::move(snapshot->nodes), snapshot->subscribe, mine()));
  const std::string key = async::blockOn(client::localCacheKey());
  // The record now names its owner (nobody is signed in here).
  EXPECT_EQ(client::CryptoHelper::decryptLocal(fileText(), key), R"({"v":1,"owner":"",)" + record.substr(7));
}

TEST_F(OfflineCacheTest, UndecryptableFileLoadsAsNoneAndStays) {
  ASSERT_TRUE(g_file_set_contents(offlineCacheFile().c_str(), "f1:AAAAgarbage", -1, nullptr));
  EXPECT_FALSE(async::blockOn(cache.load(mine().account)));
  EXPECT_EQ(fileText(), "f1:AAAAgarbage");
  // The next save with other content replaces it.
  async::blockOn(cache.save(nodes(1), subscribe("t1"), mine()));
  EXPECT_TRUE(async::blockOn(cache.load(mine().account)));
}

TEST_F(OfflineCacheTest, ClearRemovesFileAndBothPreferences) {
  async::blockOn(cache.save(nodes(1), subscribe("t1"), mine()));
  async::blockOn(cache.clear());
  EXPECT_FALSE(g_file_test(offlineCacheFile().c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(prefs.contains(client::prefkeys::offlineCacheHash));
  EXPECT_FALSE(prefs.contains(client::prefkeys::offlineCacheSavedAt));
  EXPECT_FALSE(async::blockOn(cache.load(mine().account)));
  async::blockOn(cache.clear());  // nothing to clear: still fine
}

// Two saves started together: the file, its digest and the saved time all belong to the later
// one; and a clear started during a save is not undone by the save's late write.
TEST_F(OfflineCacheTest, OverlappingSavesAndClearKeepFileAndDigestTogether) {
  async::Scope scope;
  scope.spawn(cache.save(nodes(1), subscribe("early"), mine()));
  clock->advance(1s);
  scope.spawn(cache.save(nodes(4), subscribe("late"), mine()));
  ASSERT_TRUE(async::pumpUntil([&] { return scope.pending() == 0; }));
  const auto snapshot = async::blockOn(cache.load(mine().account));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->subscribe["token"], "late");
  EXPECT_EQ(snapshot->nodes.size(), 4u);
  // The stored digest is that of the file's content: saving that content again writes nothing.
  const std::string written = fileText();
  async::blockOn(cache.save(nodes(4), subscribe("late"), mine()));
  EXPECT_EQ(fileText(), written);

  scope.spawn(cache.save(nodes(2), subscribe("other"), mine()));
  scope.spawn(cache.clear());
  ASSERT_TRUE(async::pumpUntil([&] { return scope.pending() == 0; }));
  EXPECT_FALSE(g_file_test(offlineCacheFile().c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(prefs.contains(client::prefkeys::offlineCacheHash));
}

TEST(OfflineCacheFormat, FormatTimeTable) {
  // The test main pins TZ=UTC, so these are local fields.
  const auto at = [](int year, int month, int day, int hour, int minute, int second) {
    GDateTime* t = g_date_time_new_utc(year, month, day, hour, minute, second);
    const auto value = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::seconds(g_date_time_to_unix(t)));
    g_date_time_unref(t);
    return value;
  };
  EXPECT_EQ(OfflineCache::formatTime(at(2024, 3, 7, 9, 5, 59)), "2024-03-07 09:05");
  EXPECT_EQ(OfflineCache::formatTime(at(999, 12, 31, 23, 0, 0)), "999-12-31 23:00");
  EXPECT_EQ(OfflineCache::formatTime(at(2025, 11, 30, 0, 59, 1)), "2025-11-30 00:59");
}

}  // namespace

}  // namespace offline_cache_test
