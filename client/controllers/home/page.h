#pragma once
// What the parts of the home page share: the page's state, one set of fields that the view reads
// and each part writes its own of; the view's change notification; where the page's toasts show;
// the bounds the parts keep to (the notices shown, the delay reads and tests at once); and the
// page's scope, which every part's own scope follows, so that all their work stops the moment the
// page leaves.
#include <functional>
#include <utility>

#include "client/controllers/home/home_page_state.h"
#include "client/services/app_toast.h"
#include "client/services/input_limits.h"
#include "platform/async/scope.h"

namespace client::home {

class Page {
 public:
  explicit Page(Toasts toasts, InputLimits limits = {}) : _toasts(toasts), _limits(limits) {}
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  HomePageState& state() { return _state; }
  const HomePageState& state() const { return _state; }
  const Toasts& toasts() const { return _toasts; }
  const InputLimits& limits() const { return _limits; }

  // Told after every view update.
  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }
  // A view update: the fields changed before it are drawn. Nothing once the page has gone.
  void changed() {
    if (shown() && _onChanged) _onChanged();
  }

  // The page is shown until its scope stops: the dashboard leaving, or the page's close.
  bool shown() const { return !_scope.stopped(); }
  async::Scope& scope() { return _scope; }

 private:
  HomePageState _state;
  Toasts _toasts;
  const InputLimits _limits;
  std::function<void()> _onChanged;
  async::Scope _scope;
};

}  // namespace client::home
