/*
 * PulseSeries decides and the animation runs: update() and the completed status ask the series
 * what comes next, and the answer starts the animation from 0, puts it back to 0 or leaves it
 * alone.
 */
#include "client/components/world_map/marker_pulse.h"

namespace client::world_map {

MarkerPulse::MarkerPulse(std::function<void()> onFrame)
    : _animation(std::chrono::milliseconds(2000)), _onFrame(std::move(onFrame)) {
  _value = _animation.signalValue().connect([this](double) {
    if (_onFrame) _onFrame();
  });
  _status = _animation.signalStatus().connect([this](ui::Animation::Status s) { onStatus(s); });
}

MarkerPulse::~MarkerPulse() {
  // Disconnected first, so that stopping the animation cannot call back into an object being
  // destroyed.
  _status.disconnect();
  _value.disconnect();
  _animation.stop();
}

void MarkerPulse::update(const MapInputs& inputs) {
  switch (_series.update(inputs, _animation.running())) {
    case PulseSeries::Action::start:
      _animation.forward(0);
      break;
    case PulseSeries::Action::stop:
      _animation.setValue(0);
      break;
    case PulseSeries::Action::none:
      break;
  }
}

void MarkerPulse::onStatus(ui::Animation::Status status) {
  if (status != ui::Animation::Status::completed) return;
  // True means the series wants another run.
  if (_series.completed()) {
    _animation.forward(0);
  } else {
    _animation.setValue(0);
  }
}

}  // namespace client::world_map
