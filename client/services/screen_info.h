#pragma once
#include <optional>

#include "platform/async/task.h"

namespace client {

struct LogicalSize {
  double width = 0, height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const LogicalRect&) const = default;
};

struct DisplayInfo {
  LogicalSize size;
  // The area left by panels and docks, when the desktop tells it.
  std::optional<LogicalSize> visibleSize;
  std::optional<LogicalRect> visibleArea;
};

// What the client knows of the displays, in logical pixels. The real one answers through the
// launcher's screen-information channel; tests give a fake.
class ScreenInfo {
 public:
  virtual ~ScreenInfo() = default;
  virtual async::Task<DisplayInfo> primaryDisplay() = 0;
};

}  // namespace client
