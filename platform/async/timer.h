#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace async {

// A callback timer on the current clock; removed when cancelled or destroyed. The callback may
// cancel or destroy its own timer.
class Timer {
 public:
  Timer() = default;
  Timer(Timer&&) noexcept;
  Timer& operator=(Timer&&) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  [[nodiscard]] static Timer once(std::chrono::milliseconds delay, std::function<void()> fn);
  [[nodiscard]] static Timer periodic(std::chrono::milliseconds period, std::function<void()> fn);

  void cancel();
  bool active() const;

 private:
  struct State;
  explicit Timer(std::unique_ptr<State> s);
  static Timer start(std::chrono::milliseconds period, bool repeat, std::function<void()> fn);
  std::unique_ptr<State> _state;
};

}  // namespace async
