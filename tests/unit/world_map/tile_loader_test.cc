// The tile map's tiles against a tile server on 127.0.0.1: where the host may be, the URLs,
// a few fetches at a time with the middle first, slow and failing tiles, what is not an image,
// and the cache's size bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_info/app_info.h"
#include "client/controllers/world_map/tile_loader.h"
#include "platform/async/run.h"
#include "support/core/fake_http_server.h"

namespace tile_loader_test {

using namespace client::world_map;

namespace {

// The default templates put {y} before {x}, the reverse of TileKey's order, so a mix-up of the two
// shows in the requested path.
nlohmann::ordered_json tileSection(const std::string& host, const std::string& light = "tiles/l/{z}/{y}/{x}",
                                   const std::string& dark = "tiles/d/{z}/{y}/{x}") {
  return {{"host", host}, {"light_path", light}, {"dark_path", dark}};
}

// Plain http is accepted only when the whole host is a loopback name or address, so
// 127.0.0.1.example does not pass on its prefix. A port and a base path are allowed; user details
// and a query are not. Both templates need {z}, {y} and {x}, and a section that is not an object
// is refused.
TEST(TileServer, HttpsOnlyExceptFromTheLoopbackHost) {
  struct Case {
    nlohmann::ordered_json section;
    bool usable;
  } cases[] = {
      {tileSection("https://tiles.example"), true},
      {tileSection("https://tiles.example:8443/base/"), true},
      {tileSection("http://127.0.0.1:18480"), true},
      {tileSection("http://localhost:9"), true},
      {tileSection("http://[::1]:9"), true},
      {tileSection("http://tiles.example"), false},
      {tileSection("http://127.0.0.1.example"), false},
      {tileSection("ftp://tiles.example"), false},
      {tileSection("https://user:pw@tiles.example"), false},
      {tileSection("https://tiles.example/?key=1"), false},
      {tileSection("tiles.example"), false},
      {tileSection(""), false},
      {tileSection("https://tiles.example", "tiles/{z}/{x}"), false},
      {tileSection("https://tiles.example", "tiles/{z}/{y}/{x}", "dark"), false},
      {nlohmann::ordered_json::array(), false},
  };
  for (const auto& c : cases) {
    std::string problem;
    const auto server = TileServer::fromSettings(c.section, &problem);
    EXPECT_EQ(server.has_value(), c.usable) << c.section.dump();
    // A refusal must say why, and a usable section must leave the text empty.
    EXPECT_EQ(problem.empty(), c.usable) << c.section.dump() << ": " << problem;
  }
}

// A slash at the end of the host and one at the start of a template merge into one. The key {6,
// 53, 24} is z, x, y, so the template turns it into 6/24/53; the first argument selects the dark
// template.
TEST(TileServer, UrlsFollowTheTemplates) {
  const auto server = TileServer::fromSettings(tileSection("https://tiles.example/", "/light/{z}/{y}/{x}.png",
                                                           "dark/{z}/{y}/{x}"));
  ASSERT_TRUE(server);
  EXPECT_EQ(server->tileUrl(false, {6, 53, 24}), "https://tiles.example/light/6/24/53.png");
  EXPECT_EQ(server->tileUrl(true, {0, 0, 0}), "https://tiles.example/dark/0/0/0");
}

TEST(TileServer, DeploymentsUseHttpsOrTheLoopbackDemo) {
  const auto& server = TileServer::deployment();
  ASSERT_TRUE(server) << "the build's settings name a usable tile server";
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_TRUE(server->baseUrl.rfind("https://", 0) == 0 || server->baseUrl.rfind("http://127.0.0.1", 0) == 0);
}

// A PNG's signature and a little more: the loader checks only the signature.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'p');

class TileLoaderTest : public testing::Test {
 protected:
  // Takes x first because the tests mostly vary that alone; TileKey itself wants z, x, y. The
  // false selects the light tiles, which is why path() uses /tiles/l/.
  TileId id(int x, int y = 0, int z = 3) { return TileId{false, TileKey{z, x, y}}; }
  std::string path(const TileId& t) {
    return "/tiles/l/" + std::to_string(t.key.z) + "/" + std::to_string(t.key.y) + "/" + std::to_string(t.key.x);
  }
  TileServer server() { return *TileServer::fromSettings(tileSection(fake.url())); }

  test_http::FakeHttpServer fake;
  // Collects the loader's callbacks. Each test's loader is a local variable and so is destroyed
  // before this vector, which its callback refers to.
  std::vector<TileId> loaded;
};

TEST_F(TileLoaderTest, FetchesAFewAtATimeMiddleFirst) {
  std::vector<TileId> wanted;
  for (int x = 0; x < 8; ++x) {
    wanted.push_back(id(x));
    fake.holdAnswers(path(id(x)));
  }
  TileLoader loader(server(), [&](const TileId& t) { loaded.push_back(t); });
  loader.want(wanted);
  // With the answers held back, four requests fill the parallel slots and the other four of the
  // eight stay queued.
  ASSERT_TRUE(async::pumpUntil([&] { return fake.held().size() == 4; }));
  EXPECT_EQ(loader.inFlight(), TileLoader::maxParallel);
  EXPECT_EQ(loader.queued(), 4u);
  // The first four asked are the first four the server sees.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(fake.hits(path(id(x))), 1) << x;
  EXPECT_EQ(fake.hits(path(id(4))), 0);
  const auto ua = fake.requests().front().headers.find("user-agent");
  ASSERT_NE(ua, fake.requests().front().headers.end());
  EXPECT_NE(ua->second.find(app_info::packageName()), std::string::npos) << ua->second;

  // The view moves on: the tiles still queued and no longer wanted are dropped, a new one comes
  // first; the ones in flight finish.
  fake.holdAnswers(path(id(9)));
  // want() replaces the queue instead of adding to it. Tile 0 is already in flight, so only tile 9
  // is queued and tiles 4 to 7 are forgotten.
  loader.want({id(9), id(0)});
  EXPECT_EQ(loader.queued(), 1u);
  for (std::size_t i = 0; i < 4; ++i) fake.releaseHeld(i, 200, "image/png", kPng);
  // held() keeps the entries already released, so tile 9 is the fifth entry and is answered
  // further down by index 4.
  ASSERT_TRUE(async::pumpUntil([&] { return loaded.size() == 4 && fake.held().size() == 5; }));
  EXPECT_EQ(fake.hits(path(id(9))), 1);
  for (int x = 4; x < 8; ++x) EXPECT_EQ(fake.hits(path(id(x))), 0) << x;
  EXPECT_LE(loader.mostInFlight(), TileLoader::maxParallel);
  ASSERT_NE(loader.bytes(id(0)), nullptr);
  EXPECT_EQ(*loader.bytes(id(0)), kPng);

  // A tile in the cache is not fetched again.
  loader.want({id(0), id(1)});
  // Tiles 0 and 1 were both answered above, so neither needs a request although the view asks for
  // them anew.
  EXPECT_EQ(loader.queued(), 0u);
  fake.releaseHeld(4, 200, "image/png", kPng);
  ASSERT_TRUE(async::pumpUntil([&] { return loaded.size() == 5; }));
  EXPECT_EQ(fake.hits(path(id(0))), 1);
}

// The callback reports a tile once it is settled, whether it succeeded or not, so six tiles give
// six calls and bytes() and failed() tell them apart. A 200 status is not enough: the HTML body
// lacks an image signature and counts as a failure like the 500 and the 404.
TEST_F(TileLoaderTest, FailingAndBrokenTilesLeaveTheOthersLoading) {
  fake.reply(path(id(0)), 200, "image/png", kPng);
  fake.reply(path(id(1)), 500, "text/plain", "tile server down");
  fake.reply(path(id(2)), 200, "text/html", "<html>rate limited</html>");
  fake.reply(path(id(3)), 404, "text/plain", "no tile");
  fake.reply(path(id(4)), 200, "image/jpeg", std::string("\xff\xd8\xff\xe0", 4) + "jfif");
  // Longer than any tile may be.
  fake.reply(path(id(5)), 200, "image/png", kPng + std::string(TileLoader::maxTileBytes, 'x'));
  TileLoader loader(server(), [&](const TileId& t) { loaded.push_back(t); });
  loader.want({id(0), id(1), id(2), id(3), id(4), id(5)});
  ASSERT_TRUE(async::pumpUntil([&] { return loaded.size() == 6; }));
  EXPECT_NE(loader.bytes(id(0)), nullptr);
  EXPECT_NE(loader.bytes(id(4)), nullptr) << "a JPEG tile";
  for (int x : {1, 2, 3, 5}) {
    EXPECT_EQ(loader.bytes(id(x)), nullptr) << x;
    EXPECT_TRUE(loader.failed(id(x))) << x;
  }
  // A failed tile is not asked for again at once, when the view still wants it.
  loader.want({id(1), id(2)});
  // Nothing queued and nothing in flight shows that want() skipped the failed tiles, rather than
  // that their requests had yet to reach the server.
  EXPECT_EQ(loader.queued(), 0u);
  EXPECT_EQ(loader.inFlight(), 0);
  EXPECT_EQ(fake.hits(path(id(1))), 1);
}

// The held tile occupies one of the four slots for the whole time, and the six others have to pass
// through the remaining three.
TEST_F(TileLoaderTest, ASlowTileDoesNotHoldUpTheRest) {
  fake.holdAnswers(path(id(0)));
  for (int x = 1; x < 7; ++x) fake.reply(path(id(x)), 200, "image/png", kPng);
  TileLoader loader(server(), [&](const TileId& t) { loaded.push_back(t); });
  std::vector<TileId> wanted;
  for (int x = 0; x < 7; ++x) wanted.push_back(id(x));
  loader.want(wanted);
  ASSERT_TRUE(async::pumpUntil([&] { return loaded.size() == 6; }));
  EXPECT_EQ(loader.inFlight(), 1) << "only the slow one is still out";
  EXPECT_EQ(loader.bytes(id(0)), nullptr);
  fake.releaseHeld(0, 200, "image/png", kPng);
  ASSERT_TRUE(async::pumpUntil([&] { return loaded.size() == 7; }));
  EXPECT_NE(loader.bytes(id(0)), nullptr);
}

// Each tile is 8 + 200 = 208 bytes, so the bound is 624 and a fourth tile would bring the cache to
// 832. Reading a tile through bytes() counts as using it, which is what protects tile 0 when tile
// 3 arrives.
TEST_F(TileLoaderTest, CacheKeepsTheRecentlyUsedWithinItsBound) {
  for (int x = 0; x < 6; ++x) fake.reply(path(id(x)), 200, "image/png", kPng);
  // Room for three tiles.
  TileLoader loader(server(), [&](const TileId& t) { loaded.push_back(t); }, kPng.size() * 3);
  loader.want({id(0), id(1), id(2)});
  ASSERT_TRUE(async::pumpUntil([&] { return loaded.size() == 3; }));
  ASSERT_NE(loader.bytes(id(0)), nullptr);  // 0 is now the most recently used
  loader.want({id(3)});
  ASSERT_TRUE(async::pumpUntil([&] { return loaded.size() == 4; }));
  EXPECT_EQ(loader.cachedTiles(), 3u);
  EXPECT_LE(loader.cachedBytes(), kPng.size() * 3);
  EXPECT_NE(loader.bytes(id(0)), nullptr);
  EXPECT_EQ(loader.bytes(id(1)), nullptr) << "the least recently used went";
  EXPECT_NE(loader.bytes(id(3)), nullptr);
}

// The inner block destroys the loader while its request is still held by the server. The answer is
// released only afterwards, and the round trip comes before the check so that a late callback
// would have had its chance to show up in loaded.
TEST_F(TileLoaderTest, GoingAwayWithTilesInFlight) {
  fake.holdAnswers(path(id(0)));
  {
    TileLoader loader(server(), [&](const TileId& t) { loaded.push_back(t); });
    loader.want({id(0)});
    ASSERT_TRUE(async::pumpUntil([&] { return fake.held().size() == 1; }));
  }
  fake.releaseHeld(0, 200, "image/png", kPng);
  fake.roundTrip();
  EXPECT_TRUE(loaded.empty()) << "nothing reaches a loader that is gone";
}

}  // namespace

}  // namespace tile_loader_test
