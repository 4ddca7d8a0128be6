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
  detachChildren();
  if (_parent) {
    if (_prevSibling) _prevSibling->_nextSibling = _nextSibling;
    else _parent->_firstChild = _nextSibling;
    if (_nextSibling) _nextSibling->_prevSibling = _prevSibling;
    _parent = nullptr;
  }
  while (_head) {
    Root* root = _head;
    unlink(root);
    root->abandon();
    delete root;
  }
}

void Scope::spawn(Task<void> task, std::string what) {
  if (!task.valid() || _dying || stopped()) return;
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

void Scope::cancel() {
  _stop->stop();
  for (Scope* c = _firstChild; c; c = c->_nextSibling) c->cancel();
}

void Scope::stop() {
  if (stopped()) return;
  _stop->halt();
  // Joiners elsewhere learn now that the work will not end; the frames stay until the scope goes.
  for (Root* r = _head; r; r = r->next) r->abandon();
  for (Scope* c = _firstChild; c; c = c->_nextSibling) c->stop();
}

void Scope::follow(Scope& parent) {
  if (_parent == &parent) return;
  if (_parent) throw std::logic_error("a scope follows one parent");
  for (Scope* p = &parent; p; p = p->_parent) {
    if (p == this) throw std::logic_error("a scope cannot follow itself");
  }
  _parent = &parent;
  _prevSibling = nullptr;
  _nextSibling = parent._firstChild;
  if (_nextSibling) _nextSibling->_prevSibling = this;
  parent._firstChild = this;
  if (parent.stopped() || parent._dying) stop();
  else if (parent.cancelled()) cancel();
}

// The parent goes first (a page before the models it holds): its children stop with it.
void Scope::detachChildren() {
  while (Scope* c = _firstChild) {
    _firstChild = c->_nextSibling;
    if (_firstChild) _firstChild->_prevSibling = nullptr;
    c->_parent = nullptr;
    c->_prevSibling = c->_nextSibling = nullptr;
    c->stop();
  }
}

}  // namespace async
