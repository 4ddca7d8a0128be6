#pragma once
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace client {

// Removes its listener when it goes; safe to outlive what it listens to.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> remove) : _remove(std::move(remove)) {}
  Subscription(Subscription&& o) noexcept : _remove(std::exchange(o._remove, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      _remove = std::exchange(o._remove, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (auto fn = std::exchange(_remove, nullptr)) fn();
  }

 private:
  std::function<void()> _remove;
};

// A list of listeners without GTK, for the services the views watch. Listeners run on the
// thread that emits (the UI loop), in the order they subscribed.
template <class... Args>
class Signal {
 public:
  using Listener = std::function<void(Args...)>;

  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  [[nodiscard]] Subscription subscribe(Listener fn) {
    int id = ++_next;
    _listeners->emplace(id, std::move(fn));
    std::weak_ptr<Map> weak = _listeners;
    return Subscription([weak, id] {
      if (auto l = weak.lock()) l->erase(id);
    });
  }

  void emit(Args... args) const {
    // A copy, so that a listener may unsubscribe itself (or others) while being told.
    Map snapshot = *_listeners;
    for (auto& [id, fn] : snapshot) {
      if (_listeners->count(id)) fn(args...);
    }
  }

 private:
  using Map = std::map<int, Listener>;
  int _next = 0;
  std::shared_ptr<Map> _listeners = std::make_shared<Map>();
};

}  // namespace client
