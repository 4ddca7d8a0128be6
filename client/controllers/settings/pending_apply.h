#pragma once
// What the routing-rule and chain-proxy editors share: every change is stored whole at once; a
// change stored while the core runs leaves a pending banner whose Apply restarts the core, and
// leaving the page with a change pending applies it first. The object goes with its page.
#include <cstdint>
#include <functional>
#include <string>

#include "client/controllers/settings/settings_engine.h"
#include "client/services/app_toast.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class PendingApply {
 public:
  // The toast keys of one editor: "<area>.applied" and "<area>.apply_failed", shown on `toasts`.
  PendingApply(SettingsEngine& engine, std::string area, Toasts toasts, std::function<void()> onChanged);
  PendingApply(const PendingApply&) = delete;
  PendingApply& operator=(const PendingApply&) = delete;

  bool pending() const { return _pending; }
  bool applying() const { return _applying; }

  // Stores the list (the save is started at once, not awaited), then the banner shows whether
  // the core runs. Call after the list changed.
  void persistAndMark(async::Task<void> save);
  async::Task<void> _persistAndMark(async::Task<void> save);

  // The banner's Apply (returns at once) and the operation itself.
  void tapApply();
  async::Task<void> _apply();

  // A back request: closes at once without a pending change, else applies first and then
  // closes whatever the outcome. `close` runs at most once, and not after the page has gone.
  void requestLeave(std::function<void()> close);

  async::Scope& scope() { return _scope; }

 private:
  async::Task<void> _leave(std::function<void()> close);
  void _update();

  SettingsEngine& _engine;
  std::string _area;
  Toasts _toasts;
  std::function<void()> _onChanged;
  bool _pending = false;
  bool _applying = false;
  bool _leaving = false;
  // Counts stored changes, so that an apply whose restart may have read an older list does not
  // clear the banner of a change stored while it ran.
  std::uint64_t _stored = 0;
  async::Scope _scope;
};

}  // namespace client
