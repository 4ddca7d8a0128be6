#pragma once
// The user's chain proxies, kept whole under prefkeys::customChainProxies in the preference
// store each call is given. The list holds passwords, so it is stored in the local encrypted
// format; a plain value left by an older version is still read.
#include <optional>
#include <string>
#include <vector>

#include "client/models/chain_proxy.h"
#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace client {

class ChainProxyStore {
 public:
  static async::Task<std::vector<ChainProxy>> load(prefs::Store& prefs);
  // Completes when the preference store has taken the whole (encrypted) list.
  static async::Task<void> save(prefs::Store& prefs, std::vector<ChainProxy> proxies);
  // The enabled proxies as maps, in stored order.
  static async::Task<std::vector<nlohmann::ordered_json>> loadForConfig(prefs::Store& prefs);

  // Stored value → list: "f1:" values are decrypted (a failure reads as an empty list), others
  // are taken as the plain JSON text.
  static std::vector<ChainProxy> decode(const std::optional<std::string>& stored, const std::string& secret);
  // List → stored value, encrypted with the local secret.
  static std::string encode(const std::vector<ChainProxy>& proxies, const std::string& secret);
};

}  // namespace client
