#pragma once
// forEachLimited: steps 0 to count - 1, at most `width` of them running at a time, started in
// order; each free lane takes the next step as soon as its own has ended. Ends when all have
// ended; a failure ends its lane and is rethrown once the others have ended.
#include <cstddef>
#include <functional>

#include "platform/async/task.h"

namespace async {

Task<void> forEachLimited(std::size_t count, std::size_t width, std::function<Task<void>(std::size_t)> step);

}  // namespace async
