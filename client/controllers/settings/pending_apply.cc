#include "client/controllers/settings/pending_apply.h"

#include "client/services/app_logger.h"
#include "client/services/singbox/singbox_config_exception.h"
#include "client/services/singbox/singbox_errors.h"
#include "platform/async/attempt.h"
#include "platform/async/failure.h"
#include "platform/l10n/l10n.h"

namespace client {

PendingApply::PendingApply(SettingsEngine& engine, std::string area, Toasts toasts, std::function<void()> onChanged)
    : _engine(engine), _area(std::move(area)), _toasts(toasts), _onChanged(std::move(onChanged)) {}

void PendingApply::_update() {
  if (_onChanged) _onChanged();
}

void PendingApply::persistAndMark(async::Task<void> save) {
  _scope.spawn(_persistAndMark(std::move(save)), _area + " store");
}

async::Task<void> PendingApply::_persistAndMark(async::Task<void> save) {
  ++_stored;
  // Started here, the save hands the list to the preference store before its first wait, so a
  // restart from here on reads it. The banner is marked now, not once the file is written: a
  // back request right after the change must find it pending and apply it.
  async::Shared<void> written = _scope.start(std::move(save));
  _pending = _engine.isRunning();
  _update();
  async::Outcome<void> stored = co_await async::attempt(written.join());
  if (!stored) {
    // Not shown on the page: the list on screen stays as edited and the next change stores it.
    appLogger.w("[Settings] " + _area + " store failed: " + stored.describe());
  }
}

void PendingApply::tapApply() { _scope.spawn(_apply(), _area + " apply"); }

async::Task<void> PendingApply::_apply() {
  if (_applying) co_return;
  _applying = true;
  _update();
  const std::uint64_t storedBefore = _stored;
  async::Outcome<bool> outcome = co_await _engine.outlivingPage(_engine.restartCore(std::nullopt));
  const bool restarted = outcome && *outcome;
  const std::exception_ptr& failure = outcome.failure();
  _applying = false;
  if (!failure && restarted && _stored == storedBefore) _pending = false;
  _update();
  if (!failure) {
    if (restarted) {
      _toasts.success(l10n::tr(_area + ".applied"));
    } else {
      _toasts.error(l10n::tr(_area + ".apply_failed"));
    }
    co_return;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const SingboxConfigException& e) {
    _toasts.error(e.userConfigSuspected ? l10n::tr("singbox.local_config_rejected", {e.message})
                                        : l10n::tr("singbox.config_rejected"));
  } catch (const SingboxError& e) {
    // A full disk: the running core keeps its configuration, and the change waits.
    appLogger.w("[Settings] " + _area + " apply failed: " + e.what());
    _toasts.error(isDiskFull(failure) ? e.what() : l10n::tr(_area + ".apply_failed"));
  } catch (...) {
    appLogger.w("[Settings] " + _area + " apply failed: " + async::describe(failure));
    _toasts.error(l10n::tr(_area + ".apply_failed"));
  }
}

void PendingApply::requestLeave(std::function<void()> close) {
  if (_leaving) return;
  if (!_pending) {
    _leaving = true;
    close();
    return;
  }
  _leaving = true;
  _scope.spawn(_leave(std::move(close)), _area + " apply on leave");
}

async::Task<void> PendingApply::_leave(std::function<void()> close) {
  co_await _apply();
  close();
}

}  // namespace client
