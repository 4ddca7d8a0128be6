#pragma once
// The world map behind the home page: the dot map or the tile map, as the build's `use_dot_map`
// chooses, given the home page's six values.
#include <memory>
#include <optional>

#include <gtkmm/box.h>

#include "client/controllers/world_map/map_view_rules.h"

namespace client::world_map {

class DotMapWidget;
class WorldMapTile;

class WorldMapCard : public Gtk::Box {
 public:
  // The build's choice unless a kind is given (tests).
  explicit WorldMapCard(MapInputs inputs, std::optional<MapKind> kind = std::nullopt);
  ~WorldMapCard() override;

  void setInputs(MapInputs inputs);

  MapKind kind() const { return _kind; }
  // The rendering shown; the other one is nullptr.
  DotMapWidget* dots() { return _dots.get(); }
  WorldMapTile* tiles() { return _tiles.get(); }

 private:
  MapKind _kind;
  std::unique_ptr<DotMapWidget> _dots;
  std::unique_ptr<WorldMapTile> _tiles;
};

}  // namespace client::world_map
