#pragma once
#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "client/services/signal.h"

namespace client {

enum class ToastKind { success, error, info, warning };

// The toasts on screen and their timing. Each toast enters (260 ms), stays until its time is up
// (counted from when it was shown, entrance included) or it is tapped, leaves (200 ms) and is
// removed. Nothing is queued or merged. Views watch `changed` and play the matching animation;
// the timing itself lives here so that it runs the same without a display.
class ToastCenter {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration enterDuration{260};
  static constexpr Duration exitDuration{200};

  enum class Phase { entering, shown, leaving, removed };

  struct Toast {
    int id = 0;
    ToastKind kind = ToastKind::info;
    std::string message;
    Duration duration{};
    Phase phase = Phase::entering;
  };

  // 4 s for errors, 3 s for the other kinds.
  static Duration defaultDuration(ToastKind kind);

  ToastCenter();
  ~ToastCenter();
  ToastCenter(const ToastCenter&) = delete;
  ToastCenter& operator=(const ToastCenter&) = delete;

  // Shows a new toast on top of the others and returns its id.
  int show(ToastKind kind, std::string message, std::optional<Duration> duration = {});
  // A tap: starts the exit unless it has started already; unknown ids are ignored.
  void dismiss(int id);

  // The toasts on screen (entering, shown or leaving), oldest first.
  std::list<Toast> toasts() const;
  std::optional<Toast> find(int id) const;

  // Told of every new toast and every phase change, the removal included.
  Signal<const Toast&> changed;

 private:
  struct Entry;
  void setPhase(Entry& e, Phase phase);
  void remove(int id);

  std::list<std::unique_ptr<Entry>> _entries;
  int _next = 0;
};

}  // namespace client
