#pragma once
// Turns texts into encrypted texts and back, in two formats:
//  - the password format: base64(salt[16] | iv[16] | AES-256-CBC), key from PBKDF2-HMAC-SHA256
//    (10000 iterations) of the password; used for panel traffic and the core's config file;
//  - the local format: "f1:" + base64(iv[16] | AES-256-CBC), key = SHA-256(label + secret);
//    used for what the client keeps for itself (route cache, offline cache, stored token).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <glib.h>

#include "platform/async/task.h"

namespace client {

// A text that cannot be read in the expected format. The message never carries the text.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CryptoHelper {
 public:
  using Key = std::array<std::uint8_t, 32>;

  static std::string encrypt(const std::string& text, const std::string& password);
  // Throws FormatError.
  static std::string decrypt(const std::string& text, const std::string& password);
  // The decrypted text, or the input itself when there is no password or it does not decrypt.
  static std::string decryptOrPassthrough(const std::string& text,
                                          const std::optional<std::string>& password);

  static std::string encryptLocal(const std::string& text, const std::string& secret);
  // Throws FormatError. Texts without the "f1:" mark are read as the password format with the
  // secret as password, so older stored values stay readable.
  static std::string decryptLocal(const std::string& text, const std::string& secret);

  // The same, on a short-lived worker thread (for large texts such as the offline cache).
  static async::Task<std::string> encryptLocalAsync(std::string text, std::string secret);
  static async::Task<std::string> decryptLocalAsync(std::string text, std::string secret);

  // Bytes from the system's secure random source; throws when it fails.
  static void randomBytes(std::uint8_t* out, size_t count);

  static Key _deriveKey(const std::string& password, const std::uint8_t* salt16);
  static Key _localKey(const std::string& secret);
};

// A digest of the bytes as lower-case hexadecimal.
std::string digestHex(GChecksumType type, std::string_view bytes);

// The secret of the local format (the application's package name unless the deployment
// settings give another), kept after the first call.
async::Task<std::string> localCacheKey();

// The password the stored core configuration file is encrypted with.
const std::string& configFilePassword();

}  // namespace client
