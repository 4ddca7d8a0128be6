#pragma once
// Runs the default main context until a condition holds. The limit only keeps a broken test
// from hanging; no test depends on how long anything takes.
#include <functional>

namespace test_gui {

// True when the condition came true, false when the limit (in milliseconds) passed first.
bool pumpUntil(const std::function<bool()>& done, int limitMs = 20000);

}  // namespace test_gui
