#include "platform/ui/animation.h"

#include <algorithm>
#include <cmath>

#include "platform/async/clock.h"
#include "platform/async/timer.h"

namespace ui {
namespace {
// About one frame at 60 Hz; the value is computed from the clock, not counted in ticks, so a
// late tick only skips a frame.
constexpr std::chrono::milliseconds kFrame{16};
}  // namespace

Animation::Animation(Duration duration, std::optional<Duration> reverseDuration)
    : _duration(duration), _reverseDuration(reverseDuration.value_or(duration)) {}

Animation::~Animation() = default;

bool Animation::running() const { return _running; }

void Animation::setStatus(Status status) {
  if (status == _status) return;
  _status = status;
  _statusChanged.emit(status);
}

void Animation::setValue(double value) {
  stop();
  _value = std::clamp(value, 0.0, 1.0);
  _valueChanged.emit(_value);
  if (_value == 0) setStatus(Status::dismissed);
  if (_value == 1) setStatus(Status::completed);
}

void Animation::forward(std::optional<double> from) {
  _repeat = false;
  if (from) setValue(*from);
  run(1);
}

void Animation::reverse(std::optional<double> from) {
  _repeat = false;
  if (from) setValue(*from);
  run(0);
}

void Animation::repeat(bool bounce) {
  _repeat = true;
  _bounce = bounce;
  run(_value >= 1 && bounce ? 0 : 1);
}

void Animation::stop() {
  _running = false;
  stopTimer();
}

// One frame at a time, the last one cut short so that the run ends exactly on its duration.
void Animation::startTimer() {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      async::clock().steady_now() - _start);
  Duration next = std::max(Duration(1), std::min(kFrame, _runLength - elapsed));
  _timer = std::make_unique<async::Timer>(async::Timer::once(next, [this] { tick(); }));
}

// A timer may be destroyed from inside its own callback, so this is safe within a tick.
void Animation::stopTimer() { _timer.reset(); }

void Animation::run(double target) {
  stop();
  _from = _value;
  _target = target;
  Duration full = target >= _value ? _duration : _reverseDuration;
  double distance = std::fabs(target - _value);
  _runLength = Duration(static_cast<long long>(std::llround(full.count() * distance)));
  setStatus(target >= _value ? Status::forward : Status::reverse);
  if (_runLength.count() <= 0) {
    _value = target;
    _valueChanged.emit(_value);
    setStatus(target >= 1 ? Status::completed : Status::dismissed);
    return;
  }
  _start = async::clock().steady_now();
  _running = true;
  startTimer();
}

void Animation::tick() {
  if (!_running) return;
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
      async::clock().steady_now() - _start);
  double t = std::min(1.0, elapsed.count() / (_runLength.count() * 1000.0));
  _value = _from + (_target - _from) * t;
  _valueChanged.emit(_value);
  if (t < 1 && _running) {
    startTimer();
  } else if (t >= 1 && _running) {
    _value = _target;
    stop();
    setStatus(_target >= 1 ? Status::completed : Status::dismissed);
    if (_repeat) {
      if (!_bounce) _value = 0;
      run(_bounce ? 1 - _target : 1);
    }
  }
}

}  // namespace ui
