#pragma once
#include <chrono>
#include <memory>
#include <optional>

#include <sigc++/signal.h>

#include "platform/ui/curves.h"

namespace async {
class Timer;
}

namespace ui {

// A value running between 0 and 1 over a duration, ticked by the loop's clock (async::clock(),
// so tests drive it in virtual time). Forward runs to 1, reverse to 0 (with its own duration
// when given); from a value in between it takes the proportional part of the duration.
class Animation {
 public:
  using Duration = std::chrono::milliseconds;
  enum class Status { dismissed, forward, reverse, completed };

  explicit Animation(Duration duration, std::optional<Duration> reverseDuration = {});
  ~Animation();
  Animation(const Animation&) = delete;
  Animation& operator=(const Animation&) = delete;

  // Linear progress.
  double value() const { return _value; }
  double value(const Curve& curve) const { return curve(_value); }
  Status status() const { return _status; }
  bool running() const;

  // Stops and jumps to the value (the status follows: 0 dismissed, 1 completed, else as it was).
  void setValue(double value);
  void forward(std::optional<double> from = {});
  void reverse(std::optional<double> from = {});
  // Runs forward again and again; with `bounce`, forward and reverse in turn.
  void repeat(bool bounce = false);
  void stop();

  // Every tick (and every setValue).
  sigc::signal<void(double)>& signalValue() { return _valueChanged; }
  sigc::signal<void(Status)>& signalStatus() { return _statusChanged; }

 private:
  void run(double target);
  void tick();
  void setStatus(Status status);
  void startTimer();
  void stopTimer();

  Duration _duration, _reverseDuration;
  double _value = 0;
  double _from = 0, _target = 0;
  Duration _runLength{};
  std::chrono::steady_clock::time_point _start;
  Status _status = Status::dismissed;
  bool _repeat = false, _bounce = false;
  bool _running = false;
  std::unique_ptr<async::Timer> _timer;
  sigc::signal<void(double)> _valueChanged;
  sigc::signal<void(Status)> _statusChanged;
};

}  // namespace ui
