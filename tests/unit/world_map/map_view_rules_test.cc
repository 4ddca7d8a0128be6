// The world map's camera, pulse and projection rules, without a display.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "client/controllers/world_map/map_view_rules.h"

namespace map_view_rules_test {

using namespace client::world_map;

namespace {

// The defaults describe an active location with the marker half an offset unit above the middle;
// tests override only what they examine.
MapInputs at(double lat, double lng, bool active = true, double offset = 0.5) {
  MapInputs in;
  in.latitude = lat;
  in.longitude = lng;
  in.active = active;
  in.verticalOffset = offset;
  return in;
}

// The limits ±90 and ±180 themselves count as on the globe, and half a degree beyond does not. A
// longitude such as 180.5 is refused rather than wrapped, and one bad or absent half makes the
// whole pair no location.
TEST(WorldMapInputs, OnlyAFiniteOnGlobePairIsALocation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<double> lat, lng;
    bool location;
  } cases[] = {
      {35.68, 139.69, true}, {90, 180, true},    {-90, -180, true},  {std::nullopt, 10, false},
      {10, std::nullopt, false}, {nan, 10, false}, {10, nan, false},  {inf, 10, false},
      {10, -inf, false},     {90.5, 10, false},  {10, 180.5, false}, {-1000, 10, false},
  };
  for (const auto& c : cases) {
    MapInputs in;
    in.latitude = c.lat;
    in.longitude = c.lng;
    // The −1 stands in for an absent value in the failure message only.
    EXPECT_EQ(in.hasLocation(), c.location) << c.lat.value_or(-1) << ", " << c.lng.value_or(-1);
    EXPECT_EQ(in.location().has_value(), c.location);
    // Without a location nothing pulses, whatever `active` says.
    in.active = true;
    EXPECT_EQ(PulseSeries::wanted(in), c.location);
  }
}

// An empty string is treated like an absent one, so the separator appears only between two real
// parts and never dangles.
TEST(WorldMapInputs, LabelJoinsTheNonEmptyParts) {
  struct Case {
    std::optional<std::string> city, country;
    const char* label;
  } cases[] = {
      {"东京", "日本", "东京, 日本"}, {"Tokyo", std::nullopt, "Tokyo"}, {std::nullopt, "Japan", "Japan"},
      {"", "Japan", "Japan"},          {"Tokyo", "", "Tokyo"},          {std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    MapInputs in;
    in.city = c.city;
    in.country = c.country;
    EXPECT_EQ(in.label(), c.label);
  }
}

TEST(WorldMapInputs, ChangesThatMoveTheCameraOrThePulse) {
  // Inactive on purpose, so that turning active on is the single difference in the second case.
  const MapInputs tokyo = at(35.68, 139.69, false);
  MapInputs none;
  MapInputs tokyoActive = tokyo;
  tokyoActive.active = true;
  MapInputs renamed = tokyo;
  renamed.city = "Edo";
  MapInputs broken = at(std::numeric_limits<double>::quiet_NaN(), 10, false);
  struct Case {
    const MapInputs *before, *after;
    bool move, pulse;
    const char* what;
  } cases[] = {
      {&tokyo, &tokyo, false, false, "the same location again"},
      {&tokyo, &tokyoActive, false, true, "active turns on"},
      {&none, &tokyo, true, true, "a location arrives"},
      {&tokyo, &none, true, true, "the location goes"},
      {&tokyo, &renamed, false, false, "only the label changes"},
      {&none, &broken, false, false, "a broken pair is no location either"},
  };
  for (const auto& c : cases) {
    // updatePulse asks for the pulse to be looked at again; it does not mean that one starts. A
    // location arriving while inactive sets it, yet PulseSeries::update then answers none.
    const InputChange change = inputChange(*c.before, *c.after);
    EXPECT_EQ(change.moveCamera, c.move) << c.what;
    EXPECT_EQ(change.updatePulse, c.pulse) << c.what;
  }
}

TEST(WorldMapKind, OnlyExactlyTrueSelectsTheDotMap) {
  EXPECT_EQ(mapKindFor(std::string("true")), MapKind::dots);
  // The comparison neither ignores case nor trims, so " true" with its leading space falls back to
  // tiles like an absent value.
  for (const char* v : {"True", "TRUE", "", "1", "yes", "false", " true"}) {
    EXPECT_EQ(mapKindFor(std::string(v)), MapKind::tiles) << '"' << v << '"';
  }
  EXPECT_EQ(mapKindFor(std::nullopt), MapKind::tiles);
}

// The goal is the target plus whole turns, chosen nearest to the current longitude, so it may
// leave ±180: from 170 to −170 becomes 190, a 20° flight. At exactly half a turn the western way
// wins, hence 0 → 180 gives −180 and 540 → 0 gives 360 rather than 720.
TEST(DotCamera, ShortestWayRound) {
  struct Case {
    double current, target, goal;
  } cases[] = {
      {170, -170, 190},  {-170, 170, -190}, {104, 139.69, 139.69}, {0, 180, -180},
      {190, 10, 10},     {190, -170, 190},  {540, 0, 360},         {-10, 350, -10},
      {104, -74, -74},   {0, -179.5, -179.5},
  };
  for (const auto& c : cases) {
    const double goal = DotCamera::shortestLongitude(c.current, c.target);
    EXPECT_NEAR(goal, c.goal, 1e-9) << c.current << " → " << c.target;
    EXPECT_LE(std::fabs(goal - c.current), 180 + 1e-9);
  }
}

// One camera runs through the whole sequence, so each step depends on the state the previous one
// left. The last argument of updateTarget is how far the present flight has got, which fixes where
// the next one starts; the result tells whether a new flight begins.
TEST(DotCamera, RestsJumpsAndFlies) {
  DotCamera camera;
  EXPECT_EQ(camera.goal(), (Camera{35, 104, 2.5})) << "no location: the resting view";

  // At start the camera jumps to a location.
  EXPECT_FALSE(camera.updateTarget(at(10, 170), false, 1));
  EXPECT_EQ(camera.start(), (Camera{10, 170, 4.5}));
  EXPECT_EQ(camera.goal(), (Camera{10, 170, 4.5}));

  // 170 → −170 flies 20° east.
  EXPECT_TRUE(camera.updateTarget(at(10, -170), true, 1));
  EXPECT_EQ(camera.start(), (Camera{10, 170, 4.5}));
  EXPECT_EQ(camera.goal(), (Camera{10, 190, 4.5}));
  EXPECT_NEAR(camera.current(0.5).longitude, 180, 1e-9);

  // The same place again: no move (start and goal both on it).
  EXPECT_FALSE(camera.updateTarget(at(10, -170), true, 1));
  // The finished flight collapses onto its goal. The longitude stays 190 rather than returning to
  // −170, because both name the same place and a change would look like a move.
  EXPECT_EQ(camera.start(), (Camera{10, 190, 4.5}));

  // A new location half way through a flight starts from where the camera is.
  EXPECT_TRUE(camera.updateTarget(at(40, -170), true, 1));
  EXPECT_TRUE(camera.updateTarget(at(20, 150), true, 0.5));
  // Half way from latitude 10 to 40 is 25. The longitude was 190 at both ends, and 150 is already
  // the nearest copy of the next target, 40° west.
  EXPECT_EQ(camera.start(), (Camera{25, 190, 4.5}));
  EXPECT_EQ(camera.goal(), (Camera{20, 150, 4.5}));

  // The location goes: back to the resting view at zoom 2.5, the shortest way from 150.
  EXPECT_TRUE(camera.updateTarget(MapInputs{}, true, 1));
  EXPECT_EQ(camera.goal(), (Camera{35, 104, 2.5}));
  EXPECT_TRUE(camera.updateTarget(at(0, -100), true, 1));
  EXPECT_EQ(camera.goal().longitude, 260) << "−100 is 156° east of 104, 204° west";

  // Not a number: the resting view as well, never a NaN camera.
  DotCamera other;
  other.updateTarget(at(std::numeric_limits<double>::quiet_NaN(), 20), false, 1);
  EXPECT_EQ(other.goal(), (Camera{35, 104, 2.5}));
}

// The centre lies south of the marker by the offset times 360 / 2^zoom degrees. At zoom 4 that is
// 22.5 × 0.5 = 11.25°, at zoom 6 5.625 × 0.5 = 2.8125°, so the marker keeps about the same place
// on the screen at either zoom.
TEST(TileCamera, CentresBelowTheMarker) {
  struct Case {
    MapInputs inputs;
    double zoom;
    LatLng center;
    const char* what;
  } cases[] = {
      {MapInputs{}, 4, {35 - 22.5 * 0.5, 104}, "no location: zoom 4, offset × 22.5° south"},
      {at(35, 104), 6, {35 - 2.8125, 104}, "zoom 6 and 0.5: 2.8125° south"},
      {at(-33.9, 151.2, true, 0.1), 6, {-33.9 - 0.5625, 151.2}, "landscape offset 0.1"},
      {at(51.5, -0.12, false, 0), 6, {51.5, -0.12}, "no offset"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TileCamera::targetZoom(c.inputs), c.zoom) << c.what;
    const LatLng center = TileCamera::mapCenter(c.inputs, c.zoom);
    EXPECT_NEAR(center.latitude, c.center.latitude, 1e-9) << c.what;
    EXPECT_NEAR(center.longitude, c.center.longitude, 1e-9) << c.what;
    const TileCamera camera(c.inputs);
    // A newly built camera is at rest: start and goal agree, and nothing flies in from a default
    // view.
    EXPECT_EQ(camera.goal(), camera.start()) << c.what;
    EXPECT_EQ(camera.goal().zoom, c.zoom) << c.what;
  }
  // The zoom is rounded before the offset is taken: 5.6 counts as 6.
  EXPECT_NEAR(TileCamera::mapCenter(at(35, 104), 5.6).latitude, 35 - 2.8125, 1e-9);
  // 5.4 counts as 5, where the unit is 360 / 32 = 11.25° and half of it 5.625°.
  EXPECT_NEAR(TileCamera::mapCenter(at(35, 104), 5.4).latitude, 35 - 5.625, 1e-9);
  EXPECT_EQ(TileCamera::markerCenter(MapInputs{}), kDefaultCenter);
}

// Unlike DotCamera, this camera takes longitudes as they are, so 170 → −170 passes through 0
// instead of crossing the antimeridian. It also restarts when asked for the place it is already
// flying to.
TEST(TileCamera, FliesTheLongWayAndFromWhereItIs) {
  TileCamera camera(at(10, 170, true, 0));
  camera.animateToLocation(at(10, -170, true, 0), 1);
  EXPECT_EQ(camera.start().longitude, 170);
  EXPECT_EQ(camera.goal().longitude, -170) << "340° west, no shortest way";
  EXPECT_NEAR(camera.current(0.5).longitude, 0, 1e-9);
  // Asked again for the same place mid-flight: a new flight from the present camera.
  camera.animateToLocation(at(10, -170, true, 0), 0.5);
  EXPECT_NEAR(camera.start().longitude, 0, 1e-9);
  EXPECT_EQ(camera.goal().longitude, -170);
}

// The second argument of update tells whether a pulse is running now. completed() counts a
// finished run and answers whether another should follow: true after the first and second, false
// after the third.
TEST(PulseSeries, ThreeRunsThenRest) {
  PulseSeries pulses;
  const MapInputs on = at(35, 104, true), off = at(35, 104, false);
  EXPECT_EQ(pulses.update(off, false), PulseSeries::Action::none);
  EXPECT_EQ(pulses.update(on, false), PulseSeries::Action::start);
  EXPECT_EQ(pulses.update(on, true), PulseSeries::Action::none) << "a running series is not restarted";
  EXPECT_TRUE(pulses.completed());
  EXPECT_TRUE(pulses.completed());
  EXPECT_FALSE(pulses.completed());
  EXPECT_EQ(pulses.count(), 3);
  EXPECT_EQ(pulses.update(off, true), PulseSeries::Action::stop);
  // Stopping and starting again gives a full new series of three; the count of the old one is not
  // carried over.
  EXPECT_EQ(pulses.update(on, false), PulseSeries::Action::start);
  EXPECT_EQ(pulses.count(), 0) << "a new series counts from 0";
}

// The view is 400 × 647 pixels at zoom 2.5 with a vertical offset of 0.5. The camera's own point
// therefore lands at x = 200 and y = 323.5 − 128 = 195.5, not in the middle.
TEST(DotProjection, CameraPointSitsAboveTheMiddle) {
  const DotProjection view{35, 104, 2.5, 0.5, 400, 647};
  EXPECT_NEAR(DotProjection::degreesPerPixel(4.5), 360 / (256 * std::exp2(4.5)), 1e-12);
  EXPECT_NEAR(DotProjection::degreesPerPixel(4.5) * 8, 0.497, 0.001) << "dots half a degree apart at 4.5";
  const auto [x, y] = view.positionOf({35, 104});
  EXPECT_NEAR(x, 200, 1e-9);
  EXPECT_NEAR(y, 647 / 2.0 - 128, 1e-9) << "256 × 0.5 pixels above the middle";
  // pointAt has to undo positionOf, offset included; if only one of them applied the offset, the
  // latitude would come back shifted.
  const LatLng back = view.pointAt(x, y);
  EXPECT_NEAR(back.latitude, 35, 1e-9);
  EXPECT_NEAR(back.longitude, 104, 1e-9);
}

// The world is a square of 256 × 2^zoom pixels with its origin in the north-west. Latitude 0,
// longitude 0 is thus (128, 128) at zoom 0, and the top left corner is (0, 0) at any zoom.
TEST(WebMercator, ProjectsAndClampsAtThePoles) {
  auto [x0, y0] = WebMercator::project({0, 0}, 0);
  EXPECT_NEAR(x0, 128, 1e-9);
  EXPECT_NEAR(y0, 128, 1e-9);
  auto [x1, y1] = WebMercator::project({WebMercator::maxLatitude, -180}, 1);
  EXPECT_NEAR(x1, 0, 1e-9);
  EXPECT_NEAR(y1, 0, 1e-6);
  // Beyond the projection's limit, and not a number at all: pinned, never infinite.
  for (double lat : {89.999, 90.0, -90.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    auto [x, y] = WebMercator::project({lat, 10}, 6);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y)) << lat;
    EXPECT_GE(y, -1e-6);
    // At zoom 6 the world is 256 × 64 = 16384 pixels high; the small slack allows for rounding at
    // the pinned edges.
    EXPECT_LE(y, WebMercator::worldSize(6) + 1e-6);
  }
  const LatLng back = WebMercator::unproject(WebMercator::project({35.68, 139.69}, 6).first,
                                             WebMercator::project({35.68, 139.69}, 6).second, 6);
  EXPECT_NEAR(back.latitude, 35.68, 1e-9);
  EXPECT_NEAR(back.longitude, 139.69, 1e-9);
  struct Case {
    double zoom;
    int level;
  } levels[] = {{4, 4}, {4.49, 4}, {4.5, 5}, {5.99, 6}, {-1, 0}, {30, 18}, {std::nan(""), 0}};
  // Rounds to the nearest level with halves going up (4.49 → 4, 4.5 → 5), keeps the result within
  // 0 to 18, and takes NaN as 0.
  for (const auto& c : levels) EXPECT_EQ(WebMercator::tileZoom(c.zoom), c.level) << c.zoom;
}

TEST(TilesForView, CoverTheViewMiddleFirstAndWrap) {
  // At zoom 1 a 512-pixel view on (0, 0) sees the four tiles of level 1 exactly.
  auto tiles = tilesForView({0, 0}, 1, 512, 512);
  ASSERT_EQ(tiles.size(), 4u);
  for (const auto& t : tiles) {
    EXPECT_EQ(t.key.z, 1);
    EXPECT_EQ(t.size, 256);
    // The view is exactly as large as the world at this zoom, so screen and world pixels coincide
    // and a tile's place is its index × 256.
    EXPECT_EQ(t.left, t.key.x * 256.0);
    EXPECT_EQ(t.top, t.key.y * 256.0);
  }
  // Across the antimeridian the x numbers wrap: a view on 180° at zoom 2 sees columns 3 and 0.
  tiles = tilesForView({0, 180}, 2, 300, 100);
  // The world is 1024 pixels wide at zoom 2 and the view spans 874 to 1174. That touches columns 3
  // and 4, and column 4 wraps to 0.
  std::set<int> columns;
  for (const auto& t : tiles) columns.insert(t.key.x);
  EXPECT_EQ(columns, (std::set<int>{3, 0}));
  // A fractional zoom draws the nearest level scaled: 4.3 draws level 4 at 256 × 2^0.3.
  tiles = tilesForView({35, 104}, 4.3, 400, 647);
  ASSERT_FALSE(tiles.empty());
  EXPECT_EQ(tiles.front().key.z, 4);
  EXPECT_NEAR(tiles.front().size, 256 * std::exp2(0.3), 1e-9);
  // The first tile holds the middle of the view.
  const auto& first = tiles.front();
  // The middle of a 400 × 647 view is (200, 323.5). Order matters because the loader fetches in
  // the order it is given.
  EXPECT_LE(first.left, 200);
  EXPECT_GE(first.left + first.size, 200);
  EXPECT_LE(first.top, 323.5);
  EXPECT_GE(first.top + first.size, 323.5);
  // Rows beyond the poles are never asked for.
  for (const auto& t : tilesForView({85, 0}, 2, 400, 1200)) {
    // Near 85° N the centre is under 2 pixels from the top of the world, so a 1200-pixel view
    // reaches almost 600 pixels past it. Level 2 has rows 0 to 3; rows do not wrap as columns do.
    EXPECT_GE(t.key.y, 0);
    EXPECT_LT(t.key.y, 4);
  }
  EXPECT_TRUE(tilesForView({0, 0}, std::nan(""), 400, 400).empty());
  // Keys read z, x, y. The parent is one level up with both indices halved and the remainder
  // dropped: 53 → 26, 24 → 12. Level 0 is its own parent, so a climb through parents has to stop
  // on z itself.
  EXPECT_EQ((TileKey{6, 53, 24}.parent()), (TileKey{5, 26, 12}));
  EXPECT_EQ((TileKey{0, 0, 0}.parent()), (TileKey{0, 0, 0}));
}

}  // namespace

}  // namespace map_view_rules_test
