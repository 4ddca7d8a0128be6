#include "client/controllers/code_cooldown.h"

namespace client {

void CodeCooldown::start() {
  // At once, so that the button cannot be pressed a second time before the first tick.
  secondsLeft.set(seconds);
  _timer.reset();
  _timer = async::Timer::periodic(std::chrono::seconds(1), [this] { tick(); });
}

void CodeCooldown::tick() {
  secondsLeft.set(secondsLeft.value() - 1);
  // Cancelled, not destroyed: we are inside its callback.
  if (secondsLeft.value() <= 0 && _timer) _timer->cancel();
}

}  // namespace client
