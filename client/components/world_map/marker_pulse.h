#pragma once
// The marker's pulse, the same in both map views: a 2 s animation run three times while the
// location is active, then at rest until the next series.
#include <functional>

#include "client/controllers/world_map/map_view_rules.h"
#include "platform/ui/animation.h"
#include "platform/ui/scoped_connection.h"

namespace client::world_map {

class MarkerPulse {
 public:
  // onFrame: on every value of the pulse, so that the marker layer redraws.
  explicit MarkerPulse(std::function<void()> onFrame);
  ~MarkerPulse();
  MarkerPulse(const MarkerPulse&) = delete;
  MarkerPulse& operator=(const MarkerPulse&) = delete;

  // Starts a series when the inputs ask for pulses and none runs; stops one they no longer want.
  void update(const MapInputs& inputs);

  int count() const { return _series.count(); }
  double value() const { return _animation.value(); }
  bool running() const { return _animation.running(); }

 private:
  void onStatus(ui::Animation::Status status);

  PulseSeries _series;
  ui::Animation _animation;
  std::function<void()> _onFrame;
  ui::ScopedConnection _value, _status;
};

}  // namespace client::world_map
