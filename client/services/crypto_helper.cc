#include "client/services/crypto_helper.h"

#include <memory>
#include <utility>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "app_info/app_info.h"
#include "client/services/base64.h"
#include "client/services/utf8.h"
#include "platform/async/worker.h"

namespace client {
namespace {

constexpr const char* kLocalMark = "f1:";
constexpr size_t kBlock = 16;
constexpr int kIterations = 10000;
// Texts of errors the user may forward to support; the stored text itself is never included.
constexpr const char* kTooShort = "密文数据太短";
constexpr const char* kDecryptFailed = "解密失败（密码错误或数据损坏）: ";

// Built-in values can be replaced per deployment; the defaults keep data written by earlier
// builds readable.
std::string secretSetting(const char* key, const std::string& fallback) {
  const auto& secrets = app_info::section("secrets");
  auto it = secrets.find(key);
  return it != secrets.end() && it->is_string() ? it->get<std::string>() : fallback;
}

const std::string& localLabel() {
  static const std::string label = secretSetting("local_key_label", "store-guard:");
  return label;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

std::string opensslReason() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "cipher failure";
  const char* reason = ERR_reason_error_string(code);
  return reason ? reason : "cipher failure";
}

std::array<std::uint8_t, kBlock> randomBlock() {
  std::array<std::uint8_t, kBlock> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    ERR_clear_error();
    throw std::runtime_error("the secure random source failed");
  }
  return bytes;
}

std::string aesCbc(bool encrypting, const CryptoHelper::Key& key, const std::uint8_t* iv,
                   const std::string& input) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string out(input.size() + kBlock, '\0');
  int written = 0;
  int finalLength = 0;
  auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
  bool ok = ctx &&
            EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv,
                              encrypting ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx.get(), outBytes, &written,
                             reinterpret_cast<const unsigned char*>(input.data()),
                             static_cast<int>(input.size())) == 1 &&
            EVP_CipherFinal_ex(ctx.get(), outBytes + written, &finalLength) == 1;
  if (!ok) {
    std::string reason = opensslReason();
    if (encrypting) throw std::runtime_error("encryption failed: " + reason);
    throw FormatError(kDecryptFailed + reason);
  }
  out.resize(static_cast<size_t>(written + finalLength));
  return out;
}

std::string bytesOf(const std::array<std::uint8_t, kBlock>& block) {
  return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

const std::uint8_t* at(const std::string& bytes, size_t offset) {
  return reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset;
}

std::string decodeStored(const std::string& text) {
  auto bytes = base64DecodeStrict(text);
  if (!bytes) throw FormatError("Invalid base64 text");
  return std::move(*bytes);
}

// Decrypted bytes that are not UTF-8 are read with replacement characters, never refused.
std::string asUtf8(const std::string& bytes) { return isUtf8(bytes) ? bytes : toUtf8Lossy(bytes); }

}  // namespace

CryptoHelper::Key CryptoHelper::_deriveKey(const std::string& password, const std::uint8_t* salt16) {
  Key key{};
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt16,
                        static_cast<int>(kBlock), kIterations, EVP_sha256(),
                        static_cast<int>(key.size()), key.data()) != 1) {
    ERR_clear_error();
    throw std::runtime_error("key derivation failed");
  }
  return key;
}

CryptoHelper::Key CryptoHelper::_localKey(const std::string& secret) {
  std::string material = localLabel() + secret;
  Key key{};
  SHA256(reinterpret_cast<const unsigned char*>(material.data()), material.size(), key.data());
  return key;
}

std::string CryptoHelper::encrypt(const std::string& text, const std::string& password) {
  auto salt = randomBlock();
  auto iv = randomBlock();
  std::string cipher = aesCbc(true, _deriveKey(password, salt.data()), iv.data(), text);
  return base64Encode(bytesOf(salt) + bytesOf(iv) + cipher);
}

std::string CryptoHelper::decrypt(const std::string& text, const std::string& password) {
  std::string bytes = decodeStored(text);
  if (bytes.size() < 2 * kBlock + 1) throw FormatError(kTooShort);
  Key key = _deriveKey(password, at(bytes, 0));
  return asUtf8(aesCbc(false, key, at(bytes, kBlock), bytes.substr(2 * kBlock)));
}

std::string CryptoHelper::decryptOrPassthrough(const std::string& text,
                                               const std::optional<std::string>& password) {
  if (!password || password->empty()) return text;
  try {
    return decrypt(text, *password);
  } catch (...) {
    return text;
  }
}

std::string CryptoHelper::encryptLocal(const std::string& text, const std::string& secret) {
  auto iv = randomBlock();
  std::string cipher = aesCbc(true, _localKey(secret), iv.data(), text);
  return kLocalMark + base64Encode(bytesOf(iv) + cipher);
}

std::string CryptoHelper::decryptLocal(const std::string& text, const std::string& secret) {
  if (text.rfind(kLocalMark, 0) != 0) return decrypt(text, secret);
  std::string bytes = decodeStored(text.substr(3));
  if (bytes.size() < kBlock + 1) throw FormatError(kTooShort);
  return asUtf8(aesCbc(false, _localKey(secret), at(bytes, 0), bytes.substr(kBlock)));
}

// Not coroutines themselves: the worker gets the texts by value and owns its copies.
async::Task<std::string> CryptoHelper::encryptLocalAsync(std::string text, std::string secret) {
  return async::runInWorker([text = std::move(text), secret = std::move(secret)]() {
    return encryptLocal(text, secret);
  });
}

async::Task<std::string> CryptoHelper::decryptLocalAsync(std::string text, std::string secret) {
  return async::runInWorker([text = std::move(text), secret = std::move(secret)]() {
    return decryptLocal(text, secret);
  });
}

async::Task<std::string> localCacheKey() {
  static std::optional<std::string> kept;
  if (!kept) kept = secretSetting("local_secret", app_info::packageName());
  co_return *kept;
}

const std::string& configFilePassword() {
  static const std::string password = secretSetting("config_file_password", app_info::packageName());
  return password;
}

}  // namespace client
