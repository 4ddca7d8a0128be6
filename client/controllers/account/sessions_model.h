#pragma once
// The logic of the active-sessions page: the places the account is signed in, this client's own
// session first (found from the session id inside the stored token), and ending another one.
// Its work stops when it goes with its page.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/services/app_toast.h"
#include "client/services/failure_text.h"
#include "client/services/translate.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

struct ActiveSession {
  std::string sessionId;
  std::string ip;
  std::string userAgent;
  int64_t loginAt = 0;  // unix seconds, 0 when unknown
  bool isCurrent = false;
};

enum class DeviceIcon { androidPhone, iphone, desktop, laptop, computer, otherDevices };

struct DeviceDescription {
  DeviceIcon icon = DeviceIcon::otherDevices;
  std::string label;
};

class SessionsModel {
 public:
  SessionsModel(PanelClient& panel, Translate translate, Toasts toasts);

  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  std::vector<ActiveSession> sessions;
  bool loading = true;
  std::optional<FailureText> error;

  // When the page opens and on Retry.
  void open();
  // The same for the pull-to-refresh, which waits for it; fails when the load did.
  async::Task<void> load();
  // Ends a session the user confirmed; true when the panel ended it (it has left the list).
  async::Task<bool> remove(std::string sessionId);

  // The session id inside the token's middle part, or none.
  static std::optional<std::string> currentSessionIdFromToken(const std::optional<std::string>& token);
  static std::vector<ActiveSession> parse(const std::optional<nlohmann::json>& data,
                                          const std::optional<std::string>& currentId);
  DeviceDescription describeUa(const std::string& userAgent) const { return describeUa(userAgent, _translate, _panel); }
  // `panel`'s build settings name this client's own sessions.
  static DeviceDescription describeUa(const std::string& userAgent, const Translate& translate, const PanelClient& panel);
  // "—" for no time, else local year-mm-dd hh:mm.
  static std::string formatTime(int64_t unixSeconds);

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> loadIn(SessionsModel* self);
  static async::Task<bool> removeIn(SessionsModel* self, std::string sessionId);
  void changed();

  PanelClient& _panel;
  Translate _translate;
  Toasts _toasts;
  std::function<void()> _onChanged;
  async::Scope _scope;
};

}  // namespace client
