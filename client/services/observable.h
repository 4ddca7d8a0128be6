#pragma once
// A value that views follow: listeners run on every change (not when the same value is set
// again). A listener is removed when its Subscription is destroyed, so no callback reaches an
// owner that has gone away.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace client {

template <class T>
class Observable {
  struct Listeners {
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::function<void(const T&)>> byId;
  };

 public:
  class [[nodiscard]] Subscription {
   public:
    Subscription() = default;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& other) noexcept { *this = std::move(other); }
    Subscription& operator=(Subscription&& other) noexcept {
      if (this != &other) {
        reset();
        _listeners = std::move(other._listeners);
        _id = other._id;
        other._listeners.reset();
      }
      return *this;
    }
    ~Subscription() { reset(); }

    void reset() {
      if (auto listeners = _listeners.lock()) listeners->byId.erase(_id);
      _listeners.reset();
    }

   private:
    friend class Observable;
    Subscription(std::weak_ptr<Listeners> listeners, std::uint64_t id)
        : _listeners(std::move(listeners)), _id(id) {}

    std::weak_ptr<Listeners> _listeners;
    std::uint64_t _id = 0;
  };

  explicit Observable(T initial = T{}) : _value(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& value() const { return _value; }

  void set(T value) {
    if (value == _value) return;
    _value = std::move(value);
    // Listeners may subscribe or unsubscribe while being told; only those still subscribed
    // when their turn comes are called.
    auto listeners = _listeners;
    std::uint64_t last = listeners->next;
    for (auto it = listeners->byId.begin(); it != listeners->byId.end() && it->first < last;) {
      std::uint64_t id = it->first;
      auto fn = it->second;
      fn(_value);
      it = listeners->byId.upper_bound(id);
    }
  }

  Subscription listen(std::function<void(const T&)> listener) {
    std::uint64_t id = _listeners->next++;
    _listeners->byId.emplace(id, std::move(listener));
    return Subscription(_listeners, id);
  }

 private:
  T _value;
  std::shared_ptr<Listeners> _listeners = std::make_shared<Listeners>();
};

}  // namespace client
