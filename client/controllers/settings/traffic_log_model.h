#pragma once
// The logic of the traffic-log page: one panel request for the user's traffic history, shown
// one card per record. Its work stops when it goes with its page.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/services/translate.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

struct TrafficRecord {
  int64_t u = 0;  // bytes
  int64_t d = 0;
  int64_t recordAt = 0;  // unix seconds
  std::string rate;      // the multiplier's text form, "1" when missing
};

class TrafficLogModel {
 public:
  TrafficLogModel(PanelClient& panel, Translate translate);

  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  std::vector<TrafficRecord> records;
  bool loading = true;
  std::optional<std::string> error;

  // When the page opens and on Retry.
  void open();
  // The same for the pull-to-refresh, which waits for it; fails when the load did.
  async::Task<void> load();

  // The records of an answer's "data" list, in order; anything else gives none.
  static std::vector<TrafficRecord> recordsOf(const std::optional<nlohmann::json>& data);
  // Local date as year-mm-dd.
  static std::string formatDate(int64_t unixSeconds);

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> loadIn(TrafficLogModel* self);
  void changed();

  PanelClient& _panel;
  Translate _translate;
  std::function<void()> _onChanged;
  // Last, so that its coroutines stop before the members they use go.
  async::Scope _scope;
};

}  // namespace client
