#pragma once
// The tile map: raster tiles of a grey basemap in Web Mercator (the dark variant in the dark
// scheme), no user interaction, with the exit location as a dot, pulse rings and a label. The
// camera flies to a new location in 1200 ms, longitudes as they are (no shortest way).
#include <map>
#include <memory>
#include <optional>

#include <gdkmm/pixbuf.h>
#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include "client/controllers/world_map/map_view_rules.h"
#include "client/controllers/world_map/tile_loader.h"
#include "client/components/world_map/marker_pulse.h"
#include "platform/ui/animation.h"
#include "platform/ui/painter.h"
#include "platform/ui/scoped_connection.h"

namespace client::world_map {

// The map view the tile map moves: its camera, and the tiles it draws there. Without a tile
// server it draws only its background.
class TileMapView : public ui::Painter {
 public:
  static constexpr std::uint32_t backgroundArgb = 0xFFE0E0E0;
  // Decoded tiles kept for drawing; the loader keeps the bytes of more.
  static constexpr std::size_t maxDecoded = 96;

  TileMapView(std::optional<TileServer> server, Camera camera);
  ~TileMapView() override;

  void moveTo(const Camera& camera);
  const Camera& camera() const { return _camera; }
  TileLoader* loader() { return _loader.get(); }
  // Tiles drawn in the last frame from their own image, and from an ancestor's in its place.
  int drawnTiles() const { return _drawn; }
  int placeholderTiles() const { return _placeholders; }

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) override;

 private:
  Glib::RefPtr<Gdk::Pixbuf> image(const TileId& tile);
  void requestLater(std::vector<TileId> wanted);

  Camera _camera;
  std::unique_ptr<TileLoader> _loader;
  std::map<TileId, Glib::RefPtr<Gdk::Pixbuf>> _decoded;
  std::vector<TileId> _lastWanted;
  int _drawn = 0, _placeholders = 0;
  ui::ScopedConnection _request;
};

class WorldMapTile : public Gtk::Box {
 public:
  // With the deployment's tile server.
  explicit WorldMapTile(MapInputs inputs);
  // With this one (none: no tiles, only the background).
  WorldMapTile(MapInputs inputs, std::optional<TileServer> server);
  ~WorldMapTile() override;

  void setInputs(MapInputs inputs);

  const MapInputs& inputs() const { return _inputs; }
  TileMapView& view() { return *_view; }
  const TileCamera& camera() const { return _camera; }
  int pulseCount() const { return _pulseCtrl.count(); }
  double pulseValue() const { return _pulseCtrl.value(); }
  bool pulsing() const { return _pulseCtrl.running(); }
  bool moving() const { return _moveCtrl.running(); }

 private:
  class MarkerLayer;

  void animateToLocation();
  void onMoveUpdate();

  MapInputs _inputs;
  // Before the layers: they leave it when they go.
  Gtk::Overlay _layers;
  TileCamera _camera;
  MarkerPulse _pulseCtrl;
  ui::Animation _moveCtrl;
  std::unique_ptr<TileMapView> _view;
  std::unique_ptr<MarkerLayer> _marker;
  ui::ScopedConnection _moveValue, _themeChanged;
};

}  // namespace client::world_map
