/*
 * Computes camera moves, pulse decisions and tile placement from the map's inputs, with no drawing
 * or I/O. Both cameras take their target from the validated location or the default centre, and
 * blend start and goal by the eased value the caller passes in. The projections are plain formulas
 * in both directions, and the tile list builds on the Mercator one. The only state kept is a
 * camera's two ends and the pulse count.
 */
#include "client/controllers/world_map/map_view_rules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace client::world_map {

namespace {

// fmod keeps the sign of the value, so -30 by 360 gives -30 and becomes 330 here.
double positiveRemainder(double value, double modulus) {
  double r = std::fmod(value, modulus);
  return r < 0 ? r + modulus : r;
}

}  // namespace

MapKind mapKindFor(const std::optional<std::string>& useDotMap) {
  return useDotMap && *useDotMap == "true" ? MapKind::dots : MapKind::tiles;
}

bool MapInputs::hasLocation() const {
  if (!latitude || !longitude) return false;
  const double lat = *latitude, lng = *longitude;
  return std::isfinite(lat) && std::isfinite(lng) && lat >= -90 && lat <= 90 && lng >= -180 && lng <= 180;
}

std::optional<LatLng> MapInputs::location() const {
  if (!hasLocation()) return std::nullopt;
  return LatLng{*latitude, *longitude};
}

std::string MapInputs::label() const {
  std::string out;
  for (const auto* part : {&city, &country}) {
    // Skipping before the separator is added keeps a lone country free of a leading comma.
    if (!*part || (*part)->empty()) continue;
    if (!out.empty()) out += ", ";
    out += **part;
  }
  return out;
}

InputChange inputChange(const MapInputs& before, const MapInputs& after) {
  // Compared as the map sees them: a bad pair and no pair are the same "no location".
  const bool moved = before.location() != after.location();
  // A move also asks for a pulse update, because the pulse depends on having a location as well as
  // on the active flag.
  return {moved, moved || before.active != after.active};
}

Camera interpolate(const Camera& start, const Camera& goal, double eased) {
  return {start.latitude + (goal.latitude - start.latitude) * eased,
          start.longitude + (goal.longitude - start.longitude) * eased, start.zoom + (goal.zoom - start.zoom) * eased};
}

double DotCamera::shortestLongitude(double current, double target) {
  // The remainder puts the turn in -180 up to but not including 180. From 170 to -170: -340 + 540
  // = 200, less 180 is 20, so the goal is 190 and the camera crosses the date line. An exact half
  // turn goes west.
  return current + (positiveRemainder(target - current + 540, 360) - 180);
}

bool DotCamera::updateTarget(const MapInputs& inputs, bool animate, double eased) {
  const LatLng target = inputs.location().value_or(kDefaultCenter);
  // Taken before either end changes: the longitude goal is measured from where the camera is now,
  // and a new move starts there without a jump.
  const Camera now = current(eased);
  const Camera next{target.latitude, shortestLongitude(now.longitude, target.longitude),
                    inputs.hasLocation() ? locationZoom : restingZoom};
  if (animate && next != _goal) {
    _start = now;
    _goal = next;
    return true;
  }
  _start = _goal = next;
  return false;
}

double TileCamera::targetZoom(const MapInputs& inputs) {
  return inputs.hasLocation() ? locationZoom : restingZoom;
}

LatLng TileCamera::markerCenter(const MapInputs& inputs) {
  return inputs.location().value_or(kDefaultCenter);
}

LatLng TileCamera::mapCenter(const MapInputs& inputs, double zoom) {
  const LatLng marker = markerCenter(inputs);
  const double n = std::round(zoom);
  // At zoom 6 with offset 0.5 the centre lies 360 / 64 × 0.5 = 2.8125° south of the marker, which
  // therefore shows above the middle.
  return {marker.latitude - 360 / std::exp2(n) * inputs.verticalOffset, marker.longitude};
}

TileCamera::TileCamera(const MapInputs& inputs) {
  const double zoom = targetZoom(inputs);
  const LatLng center = mapCenter(inputs, zoom);
  // Equal ends make the camera stand still whatever eased value is asked for.
  _start = _goal = Camera{center.latitude, center.longitude, zoom};
}

void TileCamera::animateToLocation(const MapInputs& inputs, double eased) {
  const double zoom = targetZoom(inputs);
  const LatLng center = mapCenter(inputs, zoom);
  // Must come before the new goal is set, since the current camera is blended from the old one.
  _start = current(eased);
  _goal = Camera{center.latitude, center.longitude, zoom};
}

PulseSeries::Action PulseSeries::update(const MapInputs& inputs, bool running) {
  const bool pulse = wanted(inputs);
  // A pulse already running is left alone and keeps its count, so repeated updates don't lengthen
  // the series.
  if (pulse && !running) {
    _count = 0;
    return Action::start;
  }
  if (!pulse && running) return Action::stop;
  return Action::none;
}

bool PulseSeries::completed() {
  ++_count;
  // With three runs the answers are true, true, false.
  return _count < runs;
}

double DotProjection::degreesPerPixel(double zoom) {
  return 360 / (256 * std::exp2(zoom));
}

double DotProjection::latitudeSpan(double zoom) {
  // This is the height of 256 pixels in degrees, which is why multiplying it by verticalOffset
  // gives the shift of the camera's point.
  return 360 / std::exp2(zoom);
}

LatLng DotProjection::pointAt(double x, double y) const {
  const double d = degreesPerPixel(zoom);
  // View y grows downwards while latitude grows northwards, hence the minus. positionOf is the
  // exact inverse; the two must change together.
  return {latitude - latitudeSpan(zoom) * verticalOffset - (y - height / 2) * d, longitude + (x - width / 2) * d};
}

std::pair<double, double> DotProjection::positionOf(const LatLng& point) const {
  const double d = degreesPerPixel(zoom);
  return {width / 2 + (point.longitude - longitude) / d,
          height / 2 + (latitude - latitudeSpan(zoom) * verticalOffset - point.latitude) / d};
}

double WebMercator::worldSize(double zoom) {
  return tileSize * std::exp2(zoom);
}

std::pair<double, double> WebMercator::project(const LatLng& point, double zoom) {
  // Finiteness is tested first because clamp would let a NaN through. The latitude limit keeps the
  // tangent and 1 / cos below finite near the poles.
  const double lat = std::isfinite(point.latitude) ? std::clamp(point.latitude, -maxLatitude, maxLatitude) : 0.0;
  const double lng = std::isfinite(point.longitude) ? point.longitude : 0.0;
  const double size = worldSize(zoom);
  const double phi = lat * std::numbers::pi / 180;
  const double x = (lng + 180) / 360 * size;
  // The logarithm is 0 at the equator, giving size / 2, and reaches π at the northern limit,
  // giving 0.
  const double y = (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2 * size;
  return {x, y};
}

LatLng WebMercator::unproject(double x, double y, double zoom) {
  const double size = worldSize(zoom);
  const double lng = x / size * 360 - 180;
  const double n = std::numbers::pi * (1 - 2 * y / size);
  const double lat = std::atan(std::sinh(n)) * 180 / std::numbers::pi;
  return {lat, lng};
}

int WebMercator::tileZoom(double zoom) {
  // Converting a NaN to int is undefined, and clamp would not remove it.
  if (!std::isfinite(zoom)) return 0;
  return int(std::clamp(std::round(zoom), 0.0, double(maxTileZoom)));
}

TileKey TileKey::parent() const {
  if (z == 0) return *this;
  // Halving both indices finds the covering tile: 5/19/10 lies in 4/9/5.
  return {z - 1, x >> 1, y >> 1};
}

std::vector<PlacedTile> tilesForView(const LatLng& center, double zoom, double width, double height) {
  std::vector<PlacedTile> tiles;
  if (!std::isfinite(zoom) || width <= 0 || height <= 0) return tiles;
  zoom = std::clamp(zoom, 0.0, double(WebMercator::maxTileZoom));
  const int z = WebMercator::tileZoom(zoom);
  // A tile of level z drawn at a fractional zoom is scaled by 2^(zoom − z).
  const double size = WebMercator::tileSize * std::exp2(zoom - z);
  const auto [cx, cy] = WebMercator::project(center, zoom);
  const double left = cx - width / 2, top = cy - height / 2;
  const long count = 1L << z;
  // A tile whose edge only touches the view's far edge is not needed.
  const long firstX = long(std::floor(left / size)), lastX = long(std::ceil((left + width) / size)) - 1;
  const long firstY = std::max(0L, long(std::floor(top / size)));
  const long lastY = std::min(count - 1, long(std::ceil((top + height) / size)) - 1);
  for (long ty = firstY; ty <= lastY; ++ty) {
    for (long tx = firstX; tx <= lastX; ++tx) {
      // The second addition handles negative columns: -1 of 4 becomes 3. A view wider than the
      // world gets the same key several times, with a different left edge for each copy.
      const int wrapped = int(((tx % count) + count) % count);
      tiles.push_back({{z, wrapped, int(ty)}, tx * size - left, ty * size - top, size});
    }
  }
  const double midX = width / 2, midY = height / 2;
  // Distance is measured between tile centre and view centre; the stable sort keeps row order
  // among equals, so the same view gives the same order.
  std::stable_sort(tiles.begin(), tiles.end(), [&](const PlacedTile& a, const PlacedTile& b) {
    const double da = std::hypot(a.left + a.size / 2 - midX, a.top + a.size / 2 - midY);
    const double db = std::hypot(b.left + b.size / 2 - midX, b.top + b.size / 2 - midY);
    return da < db;
  });
  return tiles;
}

}  // namespace client::world_map
