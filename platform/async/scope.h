#pragma once
// Scope: the owner of coroutines started without an awaiting caller. Every screen and every
// long-lived service holds one.
//
// - spawn(): start now; a failure goes to the failure hook, never lost.
// - start(): start now, join later through the Shared handle.
// - cancel(): soft stop. Every coroutine of the scope sees Cancelled at its awaiting point (it is
//   woken from the main loop, never inside cancel()) and may clean up; the scope stays cancelled.
// - stop(): hard stop that may be called from inside the scope's own coroutines. No statement
//   after a suspension runs again: suspended coroutines stay where they are, the running one
//   suspends for good at its next awaiting point, GIO calls are cancelled, timers removed,
//   joiners get Cancelled, and nothing new starts. The frames go with the scope.
// - destructor: hard stop. Every coroutine frame is destroyed where it is suspended: no statement
//   after that suspension runs, GIO calls are cancelled, timers removed, joiners get Cancelled.
//   Never destroy a scope from inside one of its own coroutines (post the destruction instead).
// - follow(parent): the scope becomes a child of `parent`: the parent's cancel() and stop() reach
//   it, and so does the parent's end (as a stop). That is how the work of a screen's view-models
//   and sheets ends with the screen.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/async/cancel.h"
#include "platform/async/failure.h"
#include "platform/async/shared.h"
#include "platform/async/stop_state.h"
#include "platform/async/task.h"

namespace async {

class Scope {
 public:
  Scope();
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  void spawn(Task<void> task, std::string what = {});

  template <class T>
  Shared<T> start(Task<T> task);

  void cancel();
  bool cancelled() const { return _stop->stopped(); }
  void stop();
  bool stopped() const { return _stop->halted(); }
  // Once: a scope follows one parent. Following a stopped (or cancelled) parent stops (or
  // cancels) this scope at once.
  void follow(Scope& parent);
  // Coroutines started here that have not ended yet.
  std::size_t pending() const { return _count; }

 private:
  class Root : public detail::Sink {
   public:
    virtual ~Root();
    Scope* scope = nullptr;
    Root* prev = nullptr;
    Root* next = nullptr;
    std::coroutine_handle<> frame;
    // The frame ended: take its outcome. Not called when the scope stops the frame hard.
    virtual void collect() noexcept = 0;
    // The scope stops the frame hard.
    virtual void abandon() noexcept {}
    std::coroutine_handle<> finished() noexcept final;
  };

  class SpawnRoot;
  template <class T>
  class StartRoot;

  void launch(Root* root, detail::PromiseBase& promise);
  void unlink(Root* root);

  void detachChildren();

  std::shared_ptr<detail::StopState> _stop;
  Scope* _parent = nullptr;
  Scope* _firstChild = nullptr;
  Scope* _prevSibling = nullptr;
  Scope* _nextSibling = nullptr;
  Root* _head = nullptr;
  std::size_t _count = 0;
  bool _dying = false;
};

template <class T>
class Scope::StartRoot : public Scope::Root {
 public:
  StartRoot(typename Task<T>::Handle h, std::shared_ptr<detail::OneShot<T>> state)
      : _h(h), _state(std::move(state)) {
    frame = h;
  }
  void collect() noexcept override {
    try {
      _state->complete(std::move(_h.promise().result));
    } catch (...) {
      _state->fail(std::current_exception());
    }
  }
  void abandon() noexcept override { _state->fail(std::make_exception_ptr(Cancelled())); }

 private:
  typename Task<T>::Handle _h;
  std::shared_ptr<detail::OneShot<T>> _state;
};

template <class T>
Shared<T> Scope::start(Task<T> task) {
  auto state = std::make_shared<detail::OneShot<T>>();
  if (!task.valid()) {
    state->fail(std::make_exception_ptr(std::logic_error("started an empty task")));
    return Shared<T>(state);
  }
  if (_dying || stopped()) {
    state->fail(std::make_exception_ptr(Cancelled()));
    return Shared<T>(state);
  }
  auto h = task.release();
  auto* root = new StartRoot<T>(h, state);
  launch(root, h.promise());
  return Shared<T>(state);
}

}  // namespace async
