#pragma once
// The world map's rules without any drawing: what the home page hands the map, where the dot
// map's camera goes and how it turns, where the tile map centres, when the marker pulses, and
// the two projections (plate carrée for the dots, Web Mercator for the tiles).
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace client::world_map {

// Which rendering the build shows: the dot map only for exactly "true" in `use_dot_map`.
enum class MapKind { dots, tiles };
MapKind mapKindFor(const std::optional<std::string>& useDotMap);

struct LatLng {
  double latitude = 0;
  double longitude = 0;
  bool operator==(const LatLng&) const = default;
};

// Where the map rests without a location.
inline constexpr LatLng kDefaultCenter{35, 104};

struct MapInputs {
  std::optional<double> latitude;
  std::optional<double> longitude;
  bool active = false;
  std::optional<std::string> city;
  std::optional<std::string> country;
  double verticalOffset = 0.5;

  // Both coordinates given, finite and on the globe (latitude within ±90, longitude within
  // ±180): a lookup answer outside that is no place to fly to.
  bool hasLocation() const;
  // The location when there is one.
  std::optional<LatLng> location() const;
  // The non-empty ones of city and country, joined by ", ".
  std::string label() const;

  bool operator==(const MapInputs&) const = default;
};

// What an input change asks of a map view.
struct InputChange {
  bool moveCamera = false;
  bool updatePulse = false;
};
InputChange inputChange(const MapInputs& before, const MapInputs& after);

struct Camera {
  double latitude = kDefaultCenter.latitude;
  double longitude = kDefaultCenter.longitude;
  double zoom = 0;
  bool operator==(const Camera&) const = default;
};

// start + (goal − start) × eased, for each of the three values.
Camera interpolate(const Camera& start, const Camera& goal, double eased);

// The dot map's camera: a start and a goal, the current camera in between by the eased move
// value. Longitudes may leave ±180 (the shortest way round); the grid wraps them.
class DotCamera {
 public:
  static constexpr double locationZoom = 4.5;
  static constexpr double restingZoom = 2.5;

  const Camera& start() const { return _start; }
  const Camera& goal() const { return _goal; }
  Camera current(double eased) const { return interpolate(_start, _goal, eased); }

  // The camera's longitude nearest to `current` that shows `target`: never more than 180° away.
  static double shortestLongitude(double current, double target);
  // New goal from the inputs. With animate and a changed goal the start becomes the current
  // camera and true is answered: the move runs again from 0. Otherwise start and goal both
  // become the target and the camera is there at once.
  bool updateTarget(const MapInputs& inputs, bool animate, double eased);

 private:
  Camera _start{kDefaultCenter.latitude, kDefaultCenter.longitude, restingZoom};
  Camera _goal = _start;
};

// The tile map's camera: no shortest-way handling, a move across 180° goes the long way.
class TileCamera {
 public:
  static constexpr double locationZoom = 6;
  static constexpr double restingZoom = 4;

  static double targetZoom(const MapInputs& inputs);
  static LatLng markerCenter(const MapInputs& inputs);
  // The marker's point lowered by 360 / 2^n × verticalOffset degrees, n the zoom rounded.
  static LatLng mapCenter(const MapInputs& inputs, double zoom);

  explicit TileCamera(const MapInputs& inputs);
  const Camera& start() const { return _start; }
  const Camera& goal() const { return _goal; }
  Camera current(double eased) const { return interpolate(_start, _goal, eased); }
  // Always a new move from the current camera, also to the same target.
  void animateToLocation(const MapInputs& inputs, double eased);

 private:
  Camera _start, _goal;
};

// The pulse series of the marker: three runs of the pulse animation while the location is
// active, then rest until the next series.
class PulseSeries {
 public:
  static constexpr int runs = 3;
  enum class Action { none, start, stop };

  static bool wanted(const MapInputs& inputs) { return inputs.hasLocation() && inputs.active; }
  // What to do with the pulse animation; a start resets the count.
  Action update(const MapInputs& inputs, bool running);
  // One run finished: true while the series goes on (run it again from 0).
  bool completed();
  int count() const { return _count; }

 private:
  int _count = 0;
};

// Plate carrée at 256 × 2^zoom pixels for the whole world, the camera's point shown
// 256 × verticalOffset pixels above the middle of a view of width × height.
struct DotProjection {
  double latitude, longitude, zoom, verticalOffset, width, height;

  static double degreesPerPixel(double zoom);
  static double latitudeSpan(double zoom);
  LatLng pointAt(double x, double y) const;
  // The view position of a point (x, y).
  std::pair<double, double> positionOf(const LatLng& point) const;
};

// Web Mercator (EPSG:3857) in "world pixels": the world is 256 × 2^zoom pixels square, x from
// 180° W, y from the northern limit.
struct WebMercator {
  static constexpr double maxLatitude = 85.0511287798066;
  static constexpr int tileSize = 256;
  static constexpr int maxTileZoom = 18;

  static double worldSize(double zoom);
  // Latitudes beyond the projection's limit are pinned to it; non-finite values to the centre.
  static std::pair<double, double> project(const LatLng& point, double zoom);
  static LatLng unproject(double x, double y, double zoom);
  // The tile level drawn for a fractional zoom: the nearest whole one within 0..maxTileZoom.
  static int tileZoom(double zoom);
};

struct TileKey {
  int z = 0, x = 0, y = 0;
  auto operator<=>(const TileKey&) const = default;
  // The tile one level up that covers this one (itself at level 0).
  TileKey parent() const;
};

// One tile as the view places it: the key to fetch (x wrapped round the world) and where its
// square lies in the view, in view pixels.
struct PlacedTile {
  TileKey key;
  double left = 0, top = 0, size = 0;
};

// The tiles covering a view of width × height whose middle shows `center` at `zoom`, the one
// nearest the middle first (so that the middle loads first).
std::vector<PlacedTile> tilesForView(const LatLng& center, double zoom, double width, double height);

}  // namespace client::world_map
