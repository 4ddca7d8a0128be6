// The land mask as generated from the land polygons: known points, the grid's layout (where
// rows and columns start, which cell a latitude or longitude on an edge falls in) and the
// structural facts any good rasterisation of the world's land shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cctype>
#include <cstring>
#include <limits>

#include "client/controllers/world_map/land_mask.h"

namespace {

using client::world_map::kLandMaskHex;
using client::world_map::LandMask;

struct MaskPoint {
  double latitude, longitude;
  bool land;
  const char* what;
};

TEST(LandMask, KnownPlacesAreLandOrSea) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const MaskPoint points[] = {
      {35, 104, true, "China, the map's resting point"},
      {0.25, 0.25, false, "Gulf of Guinea"},
      {0, -150, false, "Pacific"},
      {23, 10, true, "Sahara"},
      {72, -40, true, "Greenland's ice"},
      {-25, 135, true, "Australia"},
      {40.7, -74.5, true, "New Jersey"},
      {-40, -30, false, "South Atlantic"},
      {84, 0, false, "north of 83.5° N"},
      {89.9, -40, false, "near the north pole"},
      {90, 10, false, "the north pole itself (row 0)"},
      {-85.5, 0, true, "85.5° S"},
      {-89.999, 179.9, true, "just above the south pole"},
      {-90, 0, false, "the south pole lies below the last row"},
      {91, 0, false, "beyond the pole"},
      {-91, 0, false, "beyond the other pole"},
      {nan, 104, false, "not a number"},
      {35, nan, false, "not a number"},
      {inf, 0, false, "infinite latitude"},
      {35, inf, false, "infinite longitude"},
      {1e300, 0, false, "a latitude no int holds"},
  };
  for (const auto& p : points) {
    EXPECT_EQ(LandMask::isLandAt(p.latitude, p.longitude), p.land) << p.what << " (" << p.latitude << ", "
                                                                     << p.longitude << ")";
  }
}

TEST(LandMask, LongitudesWrapRoundTheWorld) {
  for (double lat = -80; lat <= 80; lat += 7.25) {
    for (double lng = -179.75; lng < 180; lng += 13.5) {
      const bool here = LandMask::isLandAt(lat, lng);
      EXPECT_EQ(LandMask::isLandAt(lat, lng + 360), here) << lat << ", " << lng;
      EXPECT_EQ(LandMask::isLandAt(lat, lng - 720), here) << lat << ", " << lng;
    }
  }
  // 181° reads the column of −179°: Chukotka's east end and the sea beside it.
  for (double lat : {66.0, 65.25, 50.0, 0.0}) {
    EXPECT_EQ(LandMask::isLandAt(lat, 181), LandMask::isLandAt(lat, -179)) << lat;
  }
  EXPECT_EQ(LandMask::isLandAt(-89, 180), LandMask::isLandAt(-89, -180));
}

TEST(LandMask, CellsAreHalfDegreesFromTheNorthWestCorner) {
  // A cell's north and west edges belong to it; each flag is r × 720 + c.
  struct Edge {
    double latitude, longitude;
    long index;
  };
  const Edge edges[] = {
      {90, -180, 0},
      {89.5001, -179.5001, 0},
      {89.5, -180, 720},
      {90, -179.5, 1},
      {-89.5, 179.9, 359L * 720 + 719},
      {35, 104, long(std::floor((90 - 35) / 0.5)) * 720 + long((104 + 180) / 0.5)},
  };
  for (const auto& e : edges) {
    EXPECT_EQ(LandMask::isLandAt(e.latitude, e.longitude), LandMask::flag(e.index))
        << e.latitude << ", " << e.longitude;
  }
  EXPECT_FALSE(LandMask::flag(-1));
  EXPECT_FALSE(LandMask::flag(720L * 360));
}

TEST(LandMask, PackedTextHasTheGridsShape) {
  ASSERT_EQ(std::strlen(kLandMaskHex), LandMask::hexDigits);
  EXPECT_EQ(LandMask::hexDigits, 64800u);
  for (std::size_t k = 0; k < LandMask::hexDigits; ++k) {
    const char d = kLandMaskHex[k];
    ASSERT_TRUE((d >= '0' && d <= '9') || (d >= 'a' && d <= 'f')) << "digit " << k;
  }
  // Digit k holds flags 4k..4k+3, the most significant bit first.
  for (std::size_t k : {2410u, 30000u, 64799u}) {
    const int v = std::isdigit(kLandMaskHex[k]) ? kLandMaskHex[k] - '0' : kLandMaskHex[k] - 'a' + 10;
    for (int b = 0; b < 4; ++b) EXPECT_EQ(LandMask::flag(long(4 * k + b)), bool((v >> (3 - b)) & 1)) << k << ":" << b;
  }
}

TEST(LandMask, StructuralFacts) {
  int polarNorth = 0;
  for (long i = 0; i < 13L * 720; ++i) polarNorth += LandMask::flag(i);
  EXPECT_EQ(polarNorth, 0) << "rows 0 to 12 (north of 83.5° N) hold no land";
  for (long r = 351; r < 360; ++r) {
    for (long c = 0; c < 720; ++c) ASSERT_TRUE(LandMask::flag(r * 720 + c)) << "row " << r << " column " << c;
  }
  std::size_t firstNonZero = 0;
  while (kLandMaskHex[firstNonZero] == '0') ++firstNonZero;
  EXPECT_EQ(firstNonZero, 2410u) << "Greenland's north coast, row 13";
  // Natural Earth at 1:110 million, sampled at cell centres on the sphere. Land is about 29 %
  // of the surface, but the grid's cells shrink towards the poles, where Antarctica fills whole
  // rows, so the share of cells is higher.
  EXPECT_EQ(LandMask::landCells(), 85965);
  EXPECT_NEAR(LandMask::landCells() / 259200.0, 0.33, 0.01);
}

}  // namespace
