#pragma once
// How a node's delay reads as signal strength: five bars, fewer and warmer as the delay grows.
#include <cstdint>
#include <optional>

namespace client {

enum class SignalTone { green, orange, red, grey };

struct SignalLevel {
  static constexpr int bars = 5;

  // 0 for no delay, 5 below 200 ms, 4 below 500, 3 below 1000, 2 below 1500, else 1.
  static int forDelay(std::optional<std::int64_t> delayMs);
  static SignalTone tone(int level);
  // The first of the two bars the scan lights at the animation value v (0..1): five steps a cycle.
  static int scanPhase(double v);
  // Whether bar i (0 the shortest) is lit while scanning at phase p; the last bar pairs with the first.
  static bool scanLit(int bar, int phase);
};

}  // namespace client
