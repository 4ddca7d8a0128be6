#pragma once
// The logic of a pull-to-refresh list, for every panel list page: a pull down past the top of
// the list (a drag or an overshooting scroll) arms the refresh once it is far enough, letting go
// then runs it; an explicit refresh action runs it at once. The header's text follows the phase,
// and the outcome stays shown a moment before the header goes.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "client/services/observable.h"
#include "client/services/translate.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class PullRefreshModel {
 public:
  enum class Phase { idle, pulling, armed, refreshing, done, failed };

  // How far (logical pixels) a pull must go before letting go refreshes.
  static constexpr double triggerDistance = 70;
  // How long "done" or "failed" stays shown.
  static constexpr std::chrono::milliseconds outcomeHold{1000};

  // The refresh itself; a failure shows "failed".
  using Refresh = std::function<async::Task<void>()>;

  explicit PullRefreshModel(Refresh refresh);

  Observable<Phase> phase{Phase::idle};
  // The pull's distance while pulling or armed; 0 otherwise.
  Observable<double> distance{0.0};
  // Nothing more to load below the list (set by the page); shown under the list.
  Observable<bool> noMore{false};
  // When the last refresh ended well, wall time.
  std::optional<std::chrono::system_clock::time_point> lastUpdate() const { return _lastUpdate; }

  // A pull in progress reached `distance`; ignored while a refresh runs or its outcome shows.
  void pullTo(double distance);
  // The pull ended: refreshes when armed, else the header goes.
  void release();
  // The explicit refresh action; nothing while one runs.
  void refresh();
  bool busy() const { return phase.value() == Phase::refreshing; }

  // The header's translation key for a phase; empty for idle.
  static const char* headerKey(Phase phase);
  // "common.last_update" with the local time of the last refresh (hh:mm), or "" before one.
  std::string lastUpdateText(const Translate& translate) const;

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> run(PullRefreshModel* self);

  Refresh _refresh;
  std::optional<std::chrono::system_clock::time_point> _lastUpdate;
  unsigned _generation = 0;
  // Last, so that its coroutines stop before the members they use go.
  async::Scope _scope;
};

}  // namespace client
