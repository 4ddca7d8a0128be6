/*
 * Turns a delay into a level from 0 to 5, the level into a tone, and an animation value into the
 * pair of bars lit while scanning.
 */
#include "client/controllers/components/signal_level.h"

#include <cmath>

namespace client {

int SignalLevel::forDelay(std::optional<std::int64_t> delayMs) {
  if (!delayMs) return 0;
  const std::int64_t d = *delayMs;
  if (d < 200) return 5;
  if (d < 500) return 4;
  if (d < 1000) return 3;
  if (d < 1500) return 2;
  return 1;
}

SignalTone SignalLevel::tone(int level) {
  if (level >= 4) return SignalTone::green;
  if (level >= 2) return SignalTone::orange;
  if (level == 1) return SignalTone::red;
  return SignalTone::grey;
}

int SignalLevel::scanPhase(double v) {
  // At v = 1.0 the product 5 wraps to bar 0; at v = -0.1, floor gives -1, which becomes 4.
  const int phase = static_cast<int>(std::floor(v * bars)) % bars;
  return phase < 0 ? phase + bars : phase;
}

bool SignalLevel::scanLit(int bar, int phase) { return bar == phase || bar == (phase + 1) % bars; }

}  // namespace client
