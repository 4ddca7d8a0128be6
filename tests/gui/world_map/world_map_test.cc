// Both world maps on a real display, on virtual time: the dot map's flight and pulses, the tile
// map against a tile server on 127.0.0.1 with slow and failing tiles, and screenshots of each
// with the marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <cairo.h>
#include <gtkmm/window.h>
#include <libsoup/soup.h>

#include "client/components/world_map/dot_map_widget.h"
#include "client/components/world_map/world_map_card.h"
#include "client/components/world_map/world_map_tile.h"
#include "gui/components/component_fixture.h"
#include "support/core/fake_http_server.h"

namespace world_map_test {

using namespace std::chrono_literals;
using namespace client::world_map;

namespace {

MapInputs place(double lat, double lng, std::optional<std::string> city, std::optional<std::string> country,
                bool active) {
  MapInputs in;
  in.latitude = lat;
  in.longitude = lng;
  in.city = std::move(city);
  in.country = std::move(country);
  in.active = active;
  in.verticalOffset = 0.5;
  return in;
}

MapInputs tokyo(bool active) {
  return place(35.6895, 139.6917, "Tokyo", "Japan", active);
}

// A bare window of the design size (no navigator in the way), on virtual time.
class WorldMapTest : public Components {
 protected:
  void SetUp() override {
    Components::SetUp();
    window->set_default_size(400, 647);
  }
  void put(Gtk::Widget& map) {
    window->add(map);
    window->show_all();
    ASSERT_TRUE(async::pumpUntil([&] { return map.get_mapped(); }));
    ui_testing::layout(*window);
  }
  // Draws the window now (the frame clock draws on real time, not on the virtual clock).
  void draw() {
    ui_testing::pumpPending();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(1, window->get_allocated_width()),
                                               std::max(1, window->get_allocated_height()));
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(GTK_WIDGET(window->gobj()), cr->cobj());
  }
  void TearDown() override {
    ui::Theme::instance().setDark(false);
    if (window && window->get_child()) window->remove();
    Components::TearDown();
  }
};

TEST_F(WorldMapTest, CardFollowsTheBuildsSwitch) {
  // The demo and deployment settings both say "true".
  WorldMapCard card(MapInputs{});
  EXPECT_EQ(card.kind(), MapKind::dots);
  EXPECT_NE(card.dots(), nullptr);
  WorldMapCard tiles(MapInputs{}, MapKind::tiles);
  EXPECT_NE(tiles.tiles(), nullptr);
  EXPECT_EQ(tiles.dots(), nullptr);
}

TEST_F(WorldMapTest, DotMapFliesAndPulsesThreeTimes) {
  DotMapWidget map(MapInputs{});
  put(map);
  EXPECT_EQ(map.currentCamera(), (Camera{35, 104, 2.5})) << "resting view";
  EXPECT_FALSE(map.pulsing());
  draw();
  const int rendersAtRest = map.gridRenders();
  EXPECT_GE(rendersAtRest, 1);

  map.setInputs(tokyo(true));
  EXPECT_TRUE(map.moving());
  EXPECT_TRUE(map.pulsing());
  advance(600ms);
  const Camera midway = map.currentCamera();
  EXPECT_GT(midway.longitude, 104);
  EXPECT_LT(midway.longitude, 139.6917);
  advance(650ms);
  EXPECT_FALSE(map.moving());
  EXPECT_NEAR(map.currentCamera().longitude, 139.6917, 1e-9);
  EXPECT_NEAR(map.currentCamera().zoom, 4.5, 1e-9);
  EXPECT_EQ(map.pulseCount(), 0);

  // Pulses: one each 2 s, three in all, then at rest with no ring.
  advance(800ms);
  EXPECT_EQ(map.pulseCount(), 1);
  advance(1000ms);
  EXPECT_EQ(map.pulseCount(), 1);
  EXPECT_GT(map.pulseValue(), 0.4);
  draw();
  real_input::savePicture(*window, screenshotPath("world_map_dots_light"));

  // A new location half way through the series moves the camera but does not restart it.
  const MapInputs osaka = place(34.69, 135.5, "Osaka", "Japan", true);
  map.setInputs(osaka);
  EXPECT_TRUE(map.moving());
  advance(1200ms);
  EXPECT_EQ(map.pulseCount(), 2);
  advance(2000ms);
  EXPECT_EQ(map.pulseCount(), 3);
  EXPECT_FALSE(map.pulsing());
  EXPECT_EQ(map.pulseValue(), 0);
  advance(4000ms);
  EXPECT_EQ(map.pulseCount(), 3) << "the series has ended";

  // The same values again: no move, no pulse.
  map.setInputs(osaka);
  EXPECT_FALSE(map.moving());
  EXPECT_FALSE(map.pulsing());

  // Inactive and active again: three more; off during them stops the ring at once.
  MapInputs idle = osaka;
  idle.active = false;
  map.setInputs(idle);
  map.setInputs(osaka);
  EXPECT_TRUE(map.pulsing());
  EXPECT_EQ(map.pulseCount(), 0);
  advance(1000ms);
  map.setInputs(idle);
  EXPECT_FALSE(map.pulsing());
  EXPECT_EQ(map.pulseValue(), 0);

  // At rest, redraws of the marker take the dots from the cache: this picture is made once, and
  // the window's own (its frame may come in between) at most once more.
  draw();
  const int rendersBefore = map.gridRenders();
  for (int round = 0; round < 3; ++round) {
    map.queue_draw();
    draw();
    draw();
  }
  EXPECT_LE(map.gridRenders(), rendersBefore + 1);

  // The location goes: back to the resting view, no marker.
  map.setInputs(MapInputs{});
  advance(1300ms);
  EXPECT_NEAR(map.currentCamera().zoom, 2.5, 1e-9);
  EXPECT_NEAR(map.currentCamera().latitude, 35, 1e-9);
}

TEST_F(WorldMapTest, DotMapDarkWithActiveMarker) {
  ui::Theme::instance().setDark(true);
  const MapInputs london = place(51.5074, -0.1278, "London", "United Kingdom", true);
  DotMapWidget map(london);
  put(map);
  EXPECT_NEAR(map.currentCamera().longitude, -0.1278, 1e-9) << "created with a location: there at once";
  EXPECT_FALSE(map.moving());
  advance(900ms);
  draw();
  real_input::savePicture(*window, screenshotPath("world_map_dots_dark"));
}

// A tile server on 127.0.0.1: grey PNG tiles drawn with cairo, one column slow and one failing.
class TileServerFake {
 public:
  TileServerFake() {
    soup_server_add_handler(fake.server(), "/tiles", &TileServerFake::serve, this, nullptr);
  }
  TileServer server() {
    nlohmann::ordered_json section = {
        {"host", fake.url()}, {"light_path", "tiles/light/{z}/{y}/{x}"}, {"dark_path", "tiles/dark/{z}/{y}/{x}"}};
    return *TileServer::fromSettings(section);
  }
  // This tile is held back until release(); tiles of this level and column answer 500.
  int slowZoom = -1, slowX = -1, slowY = -1, failingZoom = -1, failingX = -1;
  std::vector<SoupServerMessage*> held;
  int served = 0;
  void release() {
    for (auto* m : held) test_http::FakeHttpServer::release(m, 200, "image/png", tile(false, 0, 0, 0));
    held.clear();
  }

 private:
  static std::string tile(bool dark, int z, int x, int y) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 256, 256);
    cairo_t* cr = cairo_create(s);
    const double g = dark ? 0.2 + 0.02 * ((x + y) % 2) : 0.85 + 0.03 * ((x + y) % 2);
    cairo_set_source_rgb(cr, g, g, g);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, dark ? 0.3 : 0.7, dark ? 0.3 : 0.7, dark ? 0.3 : 0.7);
    cairo_rectangle(cr, 0.5, 0.5, 255, 255);
    cairo_stroke(cr);
    (void)z;
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(
        s,
        [](void* out, const unsigned char* data, unsigned int n) {
          static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), n);
          return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(s);
    return png;
  }

  static void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
    auto* me = static_cast<TileServerFake*>(self);
    char variant[8] = {};
    int z = 0, y = 0, x = 0;
    if (std::sscanf(path, "/tiles/%5[a-z]/%d/%d/%d", variant, &z, &y, &x) != 4) {
      test_http::FakeHttpServer::respond(message, 404, "text/plain", "no");
      return;
    }
    ++me->served;
    if (z == me->failingZoom && x == me->failingX) {
      test_http::FakeHttpServer::respond(message, 500, "text/plain", "broken");
    } else if (z == me->slowZoom && x == me->slowX && y == me->slowY) {
      test_http::FakeHttpServer::hold(message);
      me->held.push_back(message);
    } else {
      test_http::FakeHttpServer::respond(message, 200, "image/png", tile(std::string(variant) == "dark", z, x, y));
    }
  }

  test_http::FakeHttpServer fake;
};

TEST_F(WorldMapTest, TileMapLoadsTilesUsesParentsAndPulses) {
  TileServerFake tiles;
  WorldMapTile map(MapInputs{}, std::optional<TileServer>(tiles.server()));
  put(map);
  TileMapView& view = map.view();
  EXPECT_EQ(view.camera().zoom, 4);
  EXPECT_NEAR(view.camera().latitude, 35 - 22.5 * 0.5, 1e-9);
  EXPECT_NEAR(view.camera().longitude, 104, 1e-9);
  auto settled = [&] {
    draw();
    TileLoader* loader = view.loader();
    return loader->inFlight() == 0 && loader->queued() == 0 && view.drawnTiles() > 0;
  };
  ASSERT_TRUE(async::pumpUntil(settled));
  const int restingTiles = view.drawnTiles();
  EXPECT_EQ(view.placeholderTiles(), 0);

  // Chengdu lies under the level-4 tiles of the resting view. At zoom 6 it is in tile 50/26;
  // that one is slow, and the column east of it fails.
  tiles.slowZoom = tiles.failingZoom = 6;
  tiles.slowX = 50;
  tiles.slowY = 26;
  tiles.failingX = 51;
  map.setInputs(place(30.66, 104.07, "Chengdu", "China", true));
  EXPECT_TRUE(map.moving());
  advance(1200ms);
  EXPECT_NEAR(view.camera().zoom, 6, 1e-9);
  EXPECT_NEAR(view.camera().latitude, 30.66 - 2.8125, 1e-9);
  EXPECT_NEAR(view.camera().longitude, 104.07, 1e-9);
  auto waiting = [&] {
    draw();
    return view.loader()->inFlight() == 1 && tiles.held.size() == 1 && view.loader()->queued() == 0;
  };
  ASSERT_TRUE(async::pumpUntil(waiting)) << "in flight " << view.loader()->inFlight() << ", held "
                                              << tiles.held.size() << ", queued " << view.loader()->queued()
                                              << ", served " << tiles.served;
  draw();
  EXPECT_GT(view.drawnTiles(), 0);
  EXPECT_GT(view.placeholderTiles(), 0) << "slow and failed tiles show their parent meanwhile; drawn "
                                        << view.drawnTiles() << ", parent cached "
                                        << (view.loader()->bytes(TileId{false, TileKey{4, 12, 6}}) != nullptr)
                                        << ", failed " << view.loader()->failed(TileId{false, TileKey{6, 51, 26}});
  EXPECT_LE(view.loader()->mostInFlight(), TileLoader::maxParallel);
  const int placeholders = view.placeholderTiles();

  // Pulses on the virtual clock: three of 2 s from when the location arrived.
  EXPECT_EQ(map.pulseCount(), 0);
  advance(900ms);
  EXPECT_EQ(map.pulseCount(), 1);
  draw();
  real_input::savePicture(*window, screenshotPath("world_map_tiles_light"));
  advance(4000ms);
  EXPECT_EQ(map.pulseCount(), 3);
  EXPECT_FALSE(map.pulsing());

  // The slow column arrives; the failed one keeps its stand-in.
  tiles.release();
  ASSERT_TRUE(async::pumpUntil([&] {
    draw();
    return view.loader()->inFlight() == 0 && view.placeholderTiles() < placeholders;
  }));
  EXPECT_GT(view.placeholderTiles(), 0);
  (void)restingTiles;
}

TEST_F(WorldMapTest, TileMapFliesTheLongWayAndDrawsDark) {
  ui::Theme::instance().setDark(true);
  TileServerFake tiles;
  const MapInputs east = place(10, 170, "Pacific", std::nullopt, true);
  WorldMapTile map(east, std::optional<TileServer>(tiles.server()));
  put(map);
  MapInputs west = east;
  west.longitude = -170;
  map.setInputs(west);
  advance(600ms);
  EXPECT_NEAR(map.view().camera().longitude, 0, 2) << "half way round the long way";
  advance(700ms);
  EXPECT_NEAR(map.view().camera().longitude, -170, 1e-9);
  ASSERT_TRUE(async::pumpUntil([&] {
    draw();
    return map.view().loader()->inFlight() == 0 && map.view().loader()->queued() == 0 && map.view().drawnTiles() > 0;
  }));
  advance(500ms);
  draw();
  real_input::savePicture(*window, screenshotPath("world_map_tiles_dark"));
}

TEST_F(WorldMapTest, TileMapWithoutAServerShowsItsBackground) {
  WorldMapTile map(tokyo(true), std::optional<TileServer>());
  put(map);
  EXPECT_EQ(map.view().loader(), nullptr);
  draw();
  EXPECT_EQ(map.view().drawnTiles(), 0);
  advance(2100ms);
  EXPECT_EQ(map.pulseCount(), 1);
}

}  // namespace

}  // namespace world_map_test
