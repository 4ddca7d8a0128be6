/*
 * Builds one of two map widgets at construction and passes later inputs on to that one; the kind
 * is not changed afterwards.
 */
#include "client/components/world_map/world_map_card.h"

#include "client/components/world_map/dot_map_widget.h"
#include "client/components/world_map/world_map_tile.h"
#include "client/config.h"

namespace client::world_map {

// value_or() has its argument evaluated either way, so the config is read even when a kind is
// given.
WorldMapCard::WorldMapCard(MapInputs inputs, std::optional<MapKind> kind)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _kind(kind.value_or(mapKindFor(config()["use_dot_map"]))) {
  set_name("world-map-card");
  Gtk::Widget* shown = nullptr;
  if (_kind == MapKind::dots) {
    _dots = std::make_unique<DotMapWidget>(std::move(inputs));
    shown = _dots.get();
  } else {
    _tiles = std::make_unique<WorldMapTile>(std::move(inputs));
    shown = _tiles.get();
  }
  pack_start(*shown, Gtk::PACK_EXPAND_WIDGET);
  shown->show();
}

// Defined here, where both map types are complete and unique_ptr can delete them.
WorldMapCard::~WorldMapCard() = default;

void WorldMapCard::setInputs(MapInputs inputs) {
  if (_dots) {
    _dots->setInputs(std::move(inputs));
  } else if (_tiles) {
    _tiles->setInputs(std::move(inputs));
  }
}

}  // namespace client::world_map
