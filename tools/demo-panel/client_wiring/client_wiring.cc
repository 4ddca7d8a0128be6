/*
 * Translates the client's settings into panel options and wraps the client's password encryption
 * as a pair of functions. applyClientConfig replaces options.cipher only when the client encrypts
 * its API bodies; otherwise the caller's value stays.
 */
#include "tools/demo-panel/client_wiring/client_wiring.h"

#include <glib.h>

#include <stdexcept>

#include "client/services/crypto_helper.h"

namespace demo {

BodyCipher passwordCipher(const std::string& secret) {
  BodyCipher cipher;
  cipher.encrypt = [secret](const std::string& plain) { return client::CryptoHelper::encrypt(plain, secret); };
  // A failed decryption becomes nullopt, which keeps it apart from a text that decrypts to an
  // empty string.
  cipher.decrypt = [secret](const std::string& text) -> std::optional<std::string> {
    try {
      return client::CryptoHelper::decrypt(text, secret);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  return cipher;
}

void applyClientConfig(const client::ConfigMap& config, PanelOptions& options) {
  if (std::string fallback = config.value("fallback_api", ""); !fallback.empty()) {
    GUri* uri = g_uri_parse(fallback.c_str(), G_URI_FLAGS_NONE, nullptr);
    // The host is compared as text, so "localhost" is refused. GLib gives -1 for an absent port,
    // which the last test rejects. The result is kept in a flag so that the URI can be released
    // before the throw.
    bool loopback = uri && g_strcmp0(g_uri_get_host(uri), "127.0.0.1") == 0 && g_uri_get_port(uri) > 0;
    if (loopback) options.port = static_cast<uint16_t>(g_uri_get_port(uri));
    if (uri) g_uri_unref(uri);
    if (!loopback) throw std::invalid_argument("its fallback_api is not http://127.0.0.1:<port>");
  }
  if (auto prefix = config["api_prefix"]) options.apiPrefix = *prefix;
  // The client takes any other text for V2Board, and so does the panel.
  options.flavour = flavourFromName(config.value("backend_type", "V2Board")).value_or(Flavour::V2Board);
  if (config.encryptsApiBodies()) options.cipher = passwordCipher(*config["api_secret"]);
}

}  // namespace demo
