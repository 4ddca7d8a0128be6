/*
 * Moves the refresh header through its phases. Pull distances switch it between pulling and armed,
 * and release or an explicit call starts the coroutine that runs the refresh, shows its outcome
 * for a moment and returns to idle. A generation counter ties each coroutine to the refresh it was
 * started for.
 */
#include "client/controllers/pull_refresh_model.h"

#include <ctime>
#include <exception>

#include "platform/async/attempt.h"
#include "platform/async/clock.h"
#include "platform/async/time.h"
#include "platform/l10n/translations.h"

namespace client {

PullRefreshModel::PullRefreshModel(Refresh refresh) : _refresh(std::move(refresh)) {}

void PullRefreshModel::pullTo(double d) {
  Phase p = phase.value();
  if (p == Phase::refreshing || p == Phase::done || p == Phase::failed) return;
  if (d <= 0) {
    distance.set(0);
    phase.set(Phase::idle);
    return;
  }
  distance.set(d);
  // With a trigger distance of 70, a pull of 69 is still pulling and 70 is armed; sliding back to
  // 69 disarms it again.
  phase.set(d >= triggerDistance ? Phase::armed : Phase::pulling);
}

void PullRefreshModel::release() {
  Phase p = phase.value();
  if (p == Phase::armed) {
    refresh();
    return;
  }
  if (p == Phase::pulling) {
    distance.set(0);
    phase.set(Phase::idle);
  }
}

void PullRefreshModel::refresh() {
  // Only a running refresh blocks this, so a new one may start while the last outcome is still
  // shown.
  if (busy()) return;
  distance.set(0);
  phase.set(Phase::refreshing);
  _scope.spawn(run(this), "pull refresh");
}

async::Task<void> PullRefreshModel::run(PullRefreshModel* self) {
  // If a second refresh starts 400 ms into the first one's hold, the counter goes from 1 to 2; the
  // first coroutine then wakes holding 1 and leaves the phase alone.
  const unsigned generation = ++self->_generation;
  async::Outcome<void> refreshed = co_await async::attempt(self->_refresh());
  if (refreshed) self->_lastUpdate = async::clock().system_now();
  self->phase.set(refreshed ? Phase::done : Phase::failed);
  co_await async::sleep(outcomeHold);
  // A pull or refresh started meanwhile keeps its own phase.
  if (generation != self->_generation) co_return;
  if (self->phase.value() == Phase::done || self->phase.value() == Phase::failed) self->phase.set(Phase::idle);
}

const char* PullRefreshModel::headerKey(Phase p) {
  switch (p) {
    case Phase::pulling: return "common.pull_refresh";
    case Phase::armed: return "common.release_refresh";
    case Phase::refreshing: return "common.refreshing";
    case Phase::done: return "common.refresh_done";
    case Phase::failed: return "common.refresh_failed";
    case Phase::idle: break;
  }
  return "";
}

std::string PullRefreshModel::lastUpdateText(const Translate& translate) const {
  if (!_lastUpdate) return "";
  std::time_t t = std::chrono::system_clock::to_time_t(*_lastUpdate);
  std::tm local{};
  localtime_r(&t, &local);
  // Five characters and the terminator fit in the eight bytes.
  char buf[8];
  std::strftime(buf, sizeof buf, "%H:%M", &local);
  return l10n::fill(translate("common.last_update"), {buf});
}

}  // namespace client
