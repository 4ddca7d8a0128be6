#pragma once
// The dot map: the land as a grid of dots from the land mask, and the exit location as a marker
// with a glow, up to three pulse rings and a label. The camera flies to a new location in
// 1200 ms, the shortest way round. Two layers: the dots (cached, redrawn only when the camera,
// the scheme or the size changes) and the marker above them.
#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include "client/controllers/world_map/map_view_rules.h"
#include "client/components/world_map/marker_pulse.h"
#include "platform/ui/animation.h"
#include "platform/ui/scoped_connection.h"

namespace client::world_map {

class DotMapWidget : public Gtk::Box {
 public:
  explicit DotMapWidget(MapInputs inputs);
  ~DotMapWidget() override;

  // The home page's new values: a moved location flies the camera, and a change of location or
  // of `active` updates the pulses.
  void setInputs(MapInputs inputs);

  const MapInputs& inputs() const { return _inputs; }
  Camera currentCamera() const;
  const DotCamera& camera() const { return _camera; }
  int pulseCount() const { return _pulseCtrl.count(); }
  double pulseValue() const { return _pulseCtrl.value(); }
  bool pulsing() const { return _pulseCtrl.running(); }
  bool moving() const { return _moveCtrl.running(); }
  // How often the dot layer has been drawn anew (not taken from its cache).
  int gridRenders() const;

 private:
  class GridLayer;
  class MarkerLayer;

  double eased() const;

  MapInputs _inputs;
  // Before the layers: they leave it when they go.
  Gtk::Overlay _layers;
  DotCamera _camera;
  MarkerPulse _pulseCtrl;
  ui::Animation _moveCtrl;
  std::unique_ptr<GridLayer> _grid;
  std::unique_ptr<MarkerLayer> _marker;
  ui::ScopedConnection _moveValue, _themeChanged;
};

}  // namespace client::world_map
