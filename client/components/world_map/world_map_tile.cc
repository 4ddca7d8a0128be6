/*
 * Shows map tiles around a camera, with the location marker painted on a separate layer above
 * them. New inputs are compared with the old ones, and the difference decides whether the camera
 * flies, the pulse is updated or the marker is redrawn. Each step of a flight moves the view's
 * camera, which the marker layer reads as it paints, so both layers have to be redrawn together.
 * The view paints what is decoded, fills gaps from ancestor tiles and passes its list of wanted
 * tiles to the loader from an idle callback.
 */
#include "client/components/world_map/world_map_tile.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <gdkmm/general.h>
#include <gdkmm/pixbufloader.h>
#include <glibmm/main.h>

#include "client/components/world_map/world_map_painters.h"
#include "platform/ui/curves.h"
#include "platform/ui/theme.h"

namespace client::world_map {

namespace {

// How many levels up the view looks for a loaded tile to stretch over a missing one.
constexpr int kPlaceholderLevels = 4;

ui::Color tileMarkerColor(bool active) {
  return active ? ui::Color::fromArgb(kActiveMarkerArgb) : ui::Theme::instance().scheme().primary;
}

// The clip box and the image box are separate so that an enlarged ancestor can show only the part
// belonging to one tile. For a tile's own image both are the same. The restore matters as clips
// intersect: without it the next tile would be cut by this one's box.
void paintTileImage(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Gdk::Pixbuf>& pixbuf,
                    double clipLeft, double clipTop, double clipSize, double left, double top, double size) {
  cr->save();
  cr->rectangle(clipLeft, clipTop, clipSize, clipSize);
  cr->clip();
  cr->translate(left, top);
  cr->scale(size / pixbuf->get_width(), size / pixbuf->get_height());
  Gdk::Cairo::set_source_pixbuf(cr, pixbuf, 0, 0);
  cr->paint();
  cr->restore();
}

}  // namespace

TileMapView::TileMapView(std::optional<TileServer> server, Camera camera) : ui::Painter(1, 1), _camera(camera) {
  set_name("world-map-tile-view");
  if (server) {
    // The loader's callback only asks for a redraw; the next paint then finds the bytes through
    // image().
    _loader = std::make_unique<TileLoader>(std::move(*server), [this](const TileId&) { queue_draw(); });
  }
}

TileMapView::~TileMapView() = default;

void TileMapView::moveTo(const Camera& camera) {
  if (camera == _camera) return;
  _camera = camera;
  queue_draw();
}

// Returns the decoded image, or an empty pointer. Missing bytes are not remembered, so a later
// frame asks again, while a failed decode is stored as an empty entry.
Glib::RefPtr<Gdk::Pixbuf> TileMapView::image(const TileId& tile) {
  if (auto it = _decoded.find(tile); it != _decoded.end()) return it->second;
  const std::string* bytes = _loader ? _loader->bytes(tile) : nullptr;
  if (!bytes) return {};
  Glib::RefPtr<Gdk::Pixbuf> pixbuf;
  try {
    auto reader = Gdk::PixbufLoader::create();
    reader->write(reinterpret_cast<const guint8*>(bytes->data()), bytes->size());
    // Closing ends the decoding and reports incomplete data by throwing, so it belongs inside the
    // try and before the image is taken.
    reader->close();
    pixbuf = reader->get_pixbuf();
  } catch (const Glib::Error&) {
    pixbuf.reset();
  }
  // An image that does not decode is remembered as such, so it is not decoded every frame.
  _decoded[tile] = pixbuf;
  return pixbuf;
}

void TileMapView::paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
  const ui::Color bg = ui::Color::fromArgb(backgroundArgb);
  cr->set_source_rgb(bg.r, bg.g, bg.b);
  cr->rectangle(0, 0, w, h);
  cr->fill();
  // Reset before the early return, so a view without a loader reports zero tiles.
  _drawn = _placeholders = 0;
  if (!_loader) return;
  const bool dark = ui::Theme::instance().dark();
  const std::vector<PlacedTile> placed =
      tilesForView(LatLng{_camera.latitude, _camera.longitude}, _camera.zoom, w, h);
  std::vector<TileId> wanted;
  std::set<TileId> used;
  for (const PlacedTile& t : placed) {
    const TileId id{dark, t.key};
    wanted.push_back(id);
    if (auto own = image(id)) {
      used.insert(id);
      paintTileImage(cr, own, t.left, t.top, t.size, t.left, t.top, t.size);
      ++_drawn;
      continue;
    }
    TileKey ancestor = t.key;
    // Goes from the nearest ancestor upwards, so the sharpest image at hand is used, and stops at
    // level 0.
    for (int up = 1; up <= kPlaceholderLevels && ancestor.z > 0; ++up) {
      ancestor = ancestor.parent();
      const TileId ancestorId{dark, ancestor};
      auto stand = image(ancestorId);
      if (!stand) continue;
      used.insert(ancestorId);
      // Two levels up, tile (5, 6) lies in ancestor (1, 1), which spans four tiles each way. Then
      // dx = 5 - 4 = 1 and dy = 6 - 4 = 2, so the stretched image starts one tile to the left and
      // two above, and the clip leaves just this tile's part.
      const double span = t.size * double(1 << up);
      const int dx = t.key.x - (ancestor.x << up), dy = t.key.y - (ancestor.y << up);
      paintTileImage(cr, stand, t.left, t.top, t.size, t.left - dx * t.size, t.top - dy * t.size, span);
      ++_placeholders;
      break;
    }
  }
  // Trimming keeps what this frame drew, even if that is more than the limit. Remembered decode
  // failures are dropped too and may be tried again.
  if (_decoded.size() > maxDecoded) {
    std::erase_if(_decoded, [&used](const auto& entry) { return !used.contains(entry.first); });
  }
  // The list is compared first so that repeated frames of an unmoved map do not ask again.
  if (wanted != _lastWanted) requestLater(std::move(wanted));
}

// Not from inside a draw: the loader starts requests, which may call back.
void TileMapView::requestLater(std::vector<TileId> wanted) {
  // Recorded at once rather than in the callback, so paints that happen before the idle call do
  // not queue the same list. The callback may use _loader unchecked because paint() returns early
  // without one.
  _lastWanted = wanted;
  _request = Glib::signal_idle().connect([this, wanted = std::move(wanted)] {
    _loader->want(wanted);
    return false;
  });
}

// Holds no state but a reference to its owner and reads inputs, camera and pulse at paint time, so
// code that changes one of these must also queue a redraw of this layer.
class WorldMapTile::MarkerLayer : public ui::Painter {
 public:
  explicit MarkerLayer(WorldMapTile& map) : ui::Painter(1, 1), _map(map) {}

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) override {
    const MapInputs& in = _map._inputs;
    if (!in.hasLocation()) return;
    const Camera& cam = _map._view->camera();
    const LatLng marker = TileCamera::markerCenter(in);
    const auto [mx, my] = WebMercator::project(marker, cam.zoom);
    const auto [cx, cy] = WebMercator::project(LatLng{cam.latitude, cam.longitude}, cam.zoom);
    // The copy of the world nearest the middle of the view.
    const double world = WebMercator::worldSize(cam.zoom);
    // In a world 1024 pixels wide, an offset of 900 becomes -124, so the marker is drawn to the
    // left. fmod already leaves the offset within one world width either way, so a single
    // correction is enough.
    double dx = std::fmod(mx - cx, world);
    if (dx > world / 2) dx -= world;
    if (dx < -world / 2) dx += world;
    const double x = w / 2 + dx, y = h / 2 + (my - cy);
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const ui::Color color = tileMarkerColor(in.active);
    paintPulseRing(cr, x, y, color, _map._pulseCtrl.value());
    paintMarkerDot(cr, x, y, color);
    const std::string label = in.label();
    if (!label.empty()) paintMapLabel(cr, *this, label, x, y + 18, 160, 24, ui::Theme::instance().dark(), true);
  }

 private:
  WorldMapTile& _map;
};

WorldMapTile::WorldMapTile(MapInputs inputs) : WorldMapTile(std::move(inputs), TileServer::deployment()) {}

// The pulse callback uses _marker, which is built last, so the pulse is first updated in the body,
// once both layers exist.
WorldMapTile::WorldMapTile(MapInputs inputs, std::optional<TileServer> server)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      _inputs(std::move(inputs)),
      _camera(_inputs),
      _pulseCtrl([this] { _marker->queue_draw(); }),
      _moveCtrl(std::chrono::milliseconds(1200)),
      _view(std::make_unique<TileMapView>(std::move(server), _camera.goal())),
      _marker(std::make_unique<MarkerLayer>(*this)) {
  set_name("world-map-tiles");
  _marker->set_name("world-map-tile-marker");
  _layers.add(*_view);
  _layers.add_overlay(*_marker);
  _layers.set_overlay_pass_through(*_marker, true);
  pack_start(_layers, Gtk::PACK_EXPAND_WIDGET);
  // Puts the flight at its end before the handler is connected, so the view starts at the goal
  // without a move update.
  _moveCtrl.setValue(1);
  _moveValue = _moveCtrl.signalValue().connect([this](double) { onMoveUpdate(); });
  _themeChanged = ui::Theme::instance().signalChanged().connect([this] {
    _view->queue_draw();
    _marker->queue_draw();
  });
  _pulseCtrl.update(_inputs);
  show_all();
}

WorldMapTile::~WorldMapTile() {
  _moveCtrl.stop();
}

void WorldMapTile::setInputs(MapInputs inputs) {
  // Both comparisons need the old inputs, so they come before the new ones are moved in.
  const InputChange change = inputChange(_inputs, inputs);
  const bool redraw = !(inputs == _inputs);
  _inputs = std::move(inputs);
  if (change.moveCamera) animateToLocation();
  if (change.updatePulse) _pulseCtrl.update(_inputs);
  if (redraw) _marker->queue_draw();
}

void WorldMapTile::animateToLocation() {
  // The progress of a flight under way must be read before forward(0) restarts the animation;
  // afterwards it would tell the camera nothing about how far that flight had come.
  _camera.animateToLocation(_inputs, _moveCtrl.value(ui::curves::easeInOutCubic));
  _moveCtrl.forward(0);
}

void WorldMapTile::onMoveUpdate() {
  _view->moveTo(_camera.current(_moveCtrl.value(ui::curves::easeInOutCubic)));
  _marker->queue_draw();
}



}  // namespace client::world_map
