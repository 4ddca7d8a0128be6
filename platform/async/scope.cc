#include "platform/async/scope.h"

namespace async {

std::atomic<long>& detail::liveFrameCounter() {
  static std::atomic<long> counter{0};
  return counter;
}

class Scope::SpawnRoot : public Scope::Root {
 public:
  SpawnRoot(Task<void>::Handle h, std::string what) : _h(h), _what(std::move(what)) { frame = h; }
  void collect() noexcept override {
    std::exception_ptr error = _h.promise().result.error();
    if (error && !isCancellation(error)) reportFailure(_what, error);
  }

 private:
  Task<void>::Handle _h;
  std::string _what;
};

Scope::Root::~Root() {
  if (frame) frame.destroy();
}

std::coroutine_handle<> Scope::Root::finished() noexcept {
  collect();
  scope->unlink(this);
  delete this;  // destroys the finished frame; nothing of it is touched afterwards
  return std::noop_coroutine();
}

Scope::Scope() : _stop(std::make_shared<detail::StopState>()) {}

Scope::~Scope() {
  _dying = true;
  while (_head) {
    Root* root = _head;
    unlink(root);
    root->abandon();
    delete root;
  }
}

void Scope::spawn(Task<void> task, std::string what) {
  if (!task.valid() || _dying) return;
  auto h = task.release();
  launch(new SpawnRoot(h, std::move(what)), h.promise());
}

void Scope::launch(Root* root, detail::PromiseBase& promise) {
  root->scope = this;
  root->next = _head;
  if (_head) _head->prev = root;
  _head = root;
  ++_count;
  promise.stop = _stop;
  promise.sink = root;
  promise.run = detail::PromiseBase::Run::Detached;
  // Runs until its first suspension; if it ends at once, finished() has deleted the root already.
  root->frame.resume();
}

void Scope::unlink(Root* root) {
  if (root->prev) root->prev->next = root->next;
  else _head = root->next;
  if (root->next) root->next->prev = root->prev;
  root->prev = root->next = nullptr;
  --_count;
}

void Scope::cancel() { _stop->stop(); }

}  // namespace async
