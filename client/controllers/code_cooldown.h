#pragma once
#include <chrono>
#include <optional>

#include "client/services/observable.h"
#include "platform/async/timer.h"

namespace client {

// The wait between two e-mail codes: 60 s counted down one second at a time. The send button
// is usable again once `secondsLeft` is back at 0. The timer goes with its owner.
class CodeCooldown {
 public:
  static constexpr int seconds = 60;

  CodeCooldown() = default;
  ~CodeCooldown() { cancel(); }
  CodeCooldown(const CodeCooldown&) = delete;
  CodeCooldown& operator=(const CodeCooldown&) = delete;

  // Starts over at 60, dropping a countdown that still runs.
  void start();
  void cancel() { _timer.reset(); }
  bool running() const { return _timer && _timer->active(); }

  Observable<int> secondsLeft{0};

 private:
  void tick();

  std::optional<async::Timer> _timer;
};

}  // namespace client
