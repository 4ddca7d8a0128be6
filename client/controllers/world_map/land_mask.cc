/*
 * Answers whether a coordinate is on land from a bit grid packed in a hexadecimal text. The text
 * is decoded on first use and kept for the process; a position becomes a row counted from the
 * north and a column counted from 180° W, and row × columns + column is the bit's index.
 */
#include "client/controllers/world_map/land_mask.h"

#include <bitset>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace client::world_map {

namespace {

using LandBits = std::bitset<std::size_t(LandMask::columns) * LandMask::rows>;

int landHexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  throw std::logic_error("land mask: not a lower-case hexadecimal digit");
}

LandBits parseLandHex() {
  if (std::strlen(kLandMaskHex) != LandMask::hexDigits) throw std::logic_error("land mask: wrong length");
  LandBits bits;
  // The digit's highest bit is the westernmost cell: '8' as the first digit sets bit 0 only.
  for (std::size_t k = 0; k < LandMask::hexDigits; ++k) {
    const int v = landHexValue(kLandMaskHex[k]);
    for (int b = 0; b < 4; ++b) bits[4 * k + b] = (v >> (3 - b)) & 1;
  }
  return bits;
}

const LandBits& gridBits() {
  static const LandBits bits = parseLandHex();
  return bits;
}

}  // namespace

bool LandMask::flag(long index) {
  if (index < 0 || index >= long(columns) * rows) return false;
  return gridBits()[std::size_t(index)];
}

bool LandMask::isLandAt(double latitude, double longitude) {
  // A NaN or an infinity would reach floor() and an int conversion that has no answer for it.
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return false;
  if (latitude > 90 || latitude <= -90) return false;
  // Longitudes wrap, so 180 and -180 share column 0, and 190 reads as -170; fmod keeps the sign,
  // hence the correction below.
  double wrapped = std::fmod(longitude + 180, 360);
  if (wrapped < 0) wrapped += 360;
  const int column = int(std::floor(wrapped / cellDegrees));
  const int row = int(std::floor((90 - latitude) / cellDegrees));
  if (row < 0 || row >= rows || column < 0 || column >= columns) return false;
  return flag(long(row) * columns + column);
}

int LandMask::landCells() {
  return int(gridBits().count());
}

}  // namespace client::world_map
