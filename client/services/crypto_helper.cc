/*
 * Encrypts texts with AES-256-CBC and stores them as base64, in two layouts. The password layout
 * holds salt, IV and ciphertext, its key stretched from the password; the local one starts with a
 * mark, holds IV and ciphertext, and takes its key from a single hash of a label and a secret.
 * Local decryption tells them apart by the mark and reads unmarked text as the password layout.
 * Malformed input throws FormatError, except where the caller asked for the text to be passed
 * through.
 */
#include "client/services/crypto_helper.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/pbkdf2.h>
#include <nettle/sha2.h>

#include "app_info/app_info.h"
#include "client/services/base64.h"
#include "client/services/utf8.h"
#include "platform/async/worker.h"

namespace client {
namespace {

constexpr const char* kLocalMark = "f1:";
// Serves as the size of the cipher block, the IV and the salt alike, so the offsets in stored
// texts depend on it.
constexpr size_t kBlock = 16;
// Not stored with the text: another count derives other keys, and texts encrypted before could no
// longer be decrypted.
constexpr int kIterations = 10000;
// Texts of errors the user may forward to support; the stored text itself is never included.
constexpr const char* kTooShort = "密文数据太短";
constexpr const char* kDecryptFailed = "解密失败（密码错误或数据损坏）: ";

// Built-in values can be replaced per deployment; the defaults keep data written by earlier
// builds readable.
std::string secretSetting(const char* key, const std::string& fallback) {
  // A setting that is present but not a string counts as absent.
  const auto& secrets = app_info::section("secrets");
  auto it = secrets.find(key);
  return it != secrets.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Part of the key material of local texts, so a changed label makes those already stored
// undecryptable.
const std::string& localLabel() {
  static const std::string label = secretSetting("local_key_label", "store-guard:");
  return label;
}

// The reasons a failed decryption names are the ones the stored formats' first reader gave.
constexpr const char* kWrongLength = "wrong final block length";
constexpr const char* kBadPadding = "bad decrypt";

std::array<std::uint8_t, kBlock> randomBlock() {
  std::array<std::uint8_t, kBlock> bytes{};
  CryptoHelper::randomBytes(bytes.data(), bytes.size());
  return bytes;
}

// AES-256-CBC with PKCS#7 padding.
std::string aesCbc(bool encrypting, const CryptoHelper::Key& key, const std::uint8_t* iv,
                   const std::string& input) {
  // Nettle's CBC calls overwrite the IV buffer with the last ciphertext block, so they work on a
  // copy and the caller's IV stays intact for storing.
  std::array<std::uint8_t, kBlock> chain{};
  std::copy(iv, iv + kBlock, chain.begin());
  aes256_ctx ctx{};
  if (encrypting) {
    // Always 1 to 16, never 0: 5 bytes of input get 11 bytes of value 11, and 16 bytes get a whole
    // block of value 16. Decryption can thus always take the last byte as the padding length.
    const size_t pad = kBlock - input.size() % kBlock;
    std::string out = input;
    out.append(pad, static_cast<char>(pad));
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    aes256_set_encrypt_key(&ctx, key.data());
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes256_encrypt), kBlock, chain.data(), out.size(),
                bytes, bytes);
    return out;
  }
  // Padding makes even an empty text one block long, so empty ciphertext is never valid.
  if (input.empty() || input.size() % kBlock != 0) throw FormatError(std::string(kDecryptFailed) + kWrongLength);
  std::string out(input.size(), '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
  aes256_set_decrypt_key(&ctx, key.data());
  cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes256_decrypt), kBlock, chain.data(), out.size(), bytes,
              reinterpret_cast<const std::uint8_t*>(input.data()));
  // The last byte says how many to remove, and all of those must hold the same value: a final 3
  // needs three bytes of 3. The range test comes first and keeps the loop inside the last block.
  const size_t pad = bytes[out.size() - 1];
  bool padded = pad >= 1 && pad <= kBlock;
  for (size_t i = 1; padded && i <= pad; ++i) padded = bytes[out.size() - i] == pad;
  if (!padded) throw FormatError(std::string(kDecryptFailed) + kBadPadding);
  out.erase(out.size() - pad);
  return out;
}

std::string bytesOf(const std::array<std::uint8_t, kBlock>& block) {
  return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

// Points into the string's own buffer, so the string must outlive the pointer and stay unchanged.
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

// Reads exactly 16 bytes at `salt16`. The same password and salt give the same key again, which is
// why the salt is stored in front of the ciphertext.
CryptoHelper::Key CryptoHelper::_deriveKey(const std::string& password, const std::uint8_t* salt16) {
  Key key{};
  pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()), kIterations, kBlock,
                     salt16, key.size(), key.data());
  return key;
}

CryptoHelper::Key CryptoHelper::_localKey(const std::string& secret) {
  std::string material = localLabel() + secret;
  Key key{};
  sha256_ctx ctx{};
  sha256_init(&ctx);
  // Label and secret are hashed as one run of bytes with no separator between them, so only their
  // concatenation decides the key.
  sha256_update(&ctx, material.size(), reinterpret_cast<const std::uint8_t*>(material.data()));
  sha256_digest(&ctx, key.size(), key.data());
  return key;
}

void CryptoHelper::randomBytes(std::uint8_t* out, size_t count) {
  // The kernel's generator: it blocks only until it has been seeded once after boot.
  while (count > 0) {
    ssize_t n = getrandom(out, count, 0);
    if (n < 0) {
      // A signal may interrupt the wait before any byte arrives, which is no failure. Other errors
      // throw, so no caller goes on with a partly filled buffer.
      if (errno == EINTR) continue;
      throw std::runtime_error("the secure random source failed");
    }
    // The kernel may deliver fewer bytes than asked for; the loop goes on behind those already
    // written.
    out += n;
    count -= static_cast<size_t>(n);
  }
}

// Fresh salt and IV make the same text come out differently each time. A 5-byte text becomes 16 +
// 16 + 16 = 48 bytes, or 64 base64 characters.
std::string CryptoHelper::encrypt(const std::string& text, const std::string& password) {
  auto salt = randomBlock();
  auto iv = randomBlock();
  std::string cipher = aesCbc(true, _deriveKey(password, salt.data()), iv.data(), text);
  return base64Encode(bytesOf(salt) + bytesOf(iv) + cipher);
}

std::string CryptoHelper::decrypt(const std::string& text, const std::string& password) {
  std::string bytes = decodeStored(text);
  // Only ensures that something follows salt and IV. With 33 bytes the single ciphertext byte
  // passes here and is refused by aesCbc for its length.
  if (bytes.size() < 2 * kBlock + 1) throw FormatError(kTooShort);
  Key key = _deriveKey(password, at(bytes, 0));
  return asUtf8(aesCbc(false, key, at(bytes, kBlock), bytes.substr(2 * kBlock)));
}

// Without a password, or when decryption fails for whatever reason, the input comes back
// untouched, so texts stored unencrypted can go through the same call.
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
  // Base64 has no ":", so a well-formed unmarked text can never be taken for a marked one.
  if (text.rfind(kLocalMark, 0) != 0) return decrypt(text, secret);
  // 3 is the length of kLocalMark; the two must change together.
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

// `type` must be one GLib supports, since it returns null for others and the string is built from
// the result directly.
std::string digestHex(GChecksumType type, std::string_view bytes) {
  gchar* hex = g_compute_checksum_for_data(type, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(hex);
  g_free(hex);
  return out;
}

// Looked up on the first run and kept, so a setting changed later has no effect in this process;
// the package name stands in when none is set.
async::Task<std::string> localCacheKey() {
  static std::optional<std::string> kept;
  if (!kept) kept = secretSetting("local_secret", app_info::packageName());
  co_return *kept;
}

// The reference stays valid for the rest of the process, as the value is a static set on the first
// call.
const std::string& configFilePassword() {
  static const std::string password = secretSetting("config_file_password", app_info::packageName());
  return password;
}

}  // namespace client
