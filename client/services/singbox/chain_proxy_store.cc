/*
 * Moves a list of chain proxies between a preference store and memory. Loading reads the stored
 * text, waits for the local key and then decodes; saving waits for the same key, encodes and
 * writes the whole list back. The class keeps no state, so each call works from what the store
 * holds.
 */
#include "client/services/singbox/chain_proxy_store.h"

#include "client/services/crypto_helper.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/user_entry_codec.h"
#include "platform/prefs/prefs.h"

namespace client {

std::vector<ChainProxy> ChainProxyStore::decode(const std::optional<std::string>& stored, const std::string& secret) {
  if (!stored || stored->empty()) return {};
  // Only a prefix at position 0 counts. Text without it skips decryption and needs no secret.
  if (stored->rfind("f1:", 0) != 0) return user_entry_codec::decode<ChainProxy>(stored);
  try {
    return user_entry_codec::decode<ChainProxy>(CryptoHelper::decryptLocal(*stored, secret));
  } catch (const std::exception&) {  // FormatError, or anything the cipher raises
    return {};
  }
}

std::string ChainProxyStore::encode(const std::vector<ChainProxy>& proxies, const std::string& secret) {
  return CryptoHelper::encryptLocal(user_entry_codec::encode(proxies), secret);
}

async::Task<std::vector<ChainProxy>> ChainProxyStore::load(prefs::Store& prefs) {
  std::optional<std::string> stored = prefs.find(prefkeys::customChainProxies);
  std::string secret = co_await localCacheKey();
  co_return decode(stored, secret);
}

// Replaces the stored list, so pass the complete one, not just the changed entries.
async::Task<void> ChainProxyStore::save(prefs::Store& prefs, std::vector<ChainProxy> proxies) {
  std::string secret = co_await localCacheKey();
  std::string text = encode(proxies, secret);
  co_await prefs.set(prefkeys::customChainProxies, text);
}

async::Task<std::vector<nlohmann::ordered_json>> ChainProxyStore::loadForConfig(prefs::Store& prefs) {
  std::vector<ChainProxy> proxies = co_await load(prefs);
  co_return user_entry_codec::enabledMaps(proxies);
}

}  // namespace client
