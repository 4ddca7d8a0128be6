#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <fstream>
#include <functional>
#include <string>

#include "client/services/base64.h"
#include "client/services/crypto_helper.h"
#include "client/services/singbox/core_digest.h"
#include "platform/async/run.h"

namespace client {
namespace {

// Known answers made outside this program with the openssl command line, salt
// 000102030405060708090a0b0c0d0e0f and IV f0e1d2c3b4a5968778695a4b3c2d1e0f:
//   KEY=$(openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:$PASSWORD
//         -kdfopt hexsalt:$SALT -kdfopt iter:10000 PBKDF2 | tr -d ':')
//   printf '%s' "$TEXT" | openssl enc -aes-256-cbc -K $KEY -iv $IV  -> ciphertext
//   base64 of salt | IV | ciphertext
// and for the local format, IV 0f1e2d3c4b5a69788796a5b4c3d2e1f0:
//   KEY=$(printf '%s' 'store-guard:app.orvane' | openssl dgst -sha256 -r)
//   "f1:" + base64 of IV | ciphertext
constexpr const char* kApiSecret = "tLEIJPIui2M7t1f6dxwb8Za0";
constexpr const char* kListText = R"({"list":["https://a.example"],"名":"节点"})";
constexpr const char* kListVector =
    "AAECAwQFBgcICQoLDA0OD/Dh0sO0pZaHeGlaSzwtHg9xlXu6oK3w87wXt6a+WsTDPGUH4dgbDznn754tYHQR41Cw/"
    "EdgPV9AGJPUR/zEDkA=";
constexpr const char* kEmptyVector = "AAECAwQFBgcICQoLDA0OD/Dh0sO0pZaHeGlaSzwtHg/l4RgIHV5dBi9Hqn/Ws9oE";
// Password "app.orvane" (the package name), text "legacy token".
constexpr const char* kLegacyVector = "AAECAwQFBgcICQoLDA0OD/Dh0sO0pZaHeGlaSzwtHg/+3v3lj0Yh8KTI66b/mrw+";
// Password of 80 "p" (longer than an HMAC block), text "long".
constexpr const char* kLongPasswordVector =
    "AAECAwQFBgcICQoLDA0OD/Dh0sO0pZaHeGlaSzwtHg84ZM3DWJujYNZflWkIJRb9";
constexpr const char* kLocalSecret = "app.orvane";
constexpr const char* kLocalText = "https://api.tallowbird.example 路线缓存";
constexpr const char* kLocalVector =
    "f1:Dx4tPEtaaXiHlqW0w9Lh8O5MCQUPJwdsMtteithOUEfwcIf2cJ7hShkm8bXTJGPkTi7G/SfXR6eUEpCSkOkIVA==";

constexpr const char* kTooShort = "密文数据太短";
constexpr const char* kFailedPrefix = "解密失败（密码错误或数据损坏）: ";

std::string messageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const FormatError& error) {
    return error.what();
  } catch (const std::exception& error) {
    return std::string("not a format error: ") + error.what();
  }
  return "no error";
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

TEST(CryptoHelper, ReadsKnownAnswersOfBothFormats) {
  EXPECT_EQ(CryptoHelper::decrypt(kListVector, kApiSecret), kListText);
  EXPECT_EQ(CryptoHelper::decrypt(kEmptyVector, kApiSecret), "");
  EXPECT_EQ(CryptoHelper::decrypt(kLongPasswordVector, std::string(80, 'p')), "long");
  EXPECT_EQ(CryptoHelper::decryptLocal(kLocalVector, kLocalSecret), kLocalText);
  // Values once stored in the password format with the secret as password stay readable.
  EXPECT_EQ(CryptoHelper::decryptLocal(kLegacyVector, kLocalSecret), "legacy token");
}

TEST(CryptoHelper, RoundTripsWithFreshSaltAndIv) {
  for (std::string text : {std::string(), std::string("节点 订阅 ✓"), std::string(1000, 'x')}) {
    std::string a = CryptoHelper::encrypt(text, kApiSecret);
    std::string b = CryptoHelper::encrypt(text, kApiSecret);
    EXPECT_NE(a, b);
    EXPECT_EQ(CryptoHelper::decrypt(a, kApiSecret), text);
    EXPECT_EQ(CryptoHelper::decrypt(b, kApiSecret), text);

    std::string c = CryptoHelper::encryptLocal(text, kLocalSecret);
    std::string d = CryptoHelper::encryptLocal(text, kLocalSecret);
    EXPECT_NE(c, d);
    ASSERT_TRUE(startsWith(c, "f1:"));
    EXPECT_EQ(CryptoHelper::decryptLocal(c, kLocalSecret), text);
    EXPECT_EQ(CryptoHelper::decryptLocal(d, kLocalSecret), text);
  }
  // The empty text is one block of padding.
  EXPECT_EQ(base64DecodeStrict(CryptoHelper::encrypt("", kApiSecret))->size(), 48u);
  EXPECT_EQ(base64DecodeStrict(CryptoHelper::encryptLocal("", kLocalSecret).substr(3))->size(), 32u);
}

TEST(CryptoHelper, FailureMessages) {
  std::string bytes32 = base64Encode(std::string(32, '\x01'));
  std::string bytes16 = base64Encode(std::string(16, '\x01'));
  std::string notABlock = base64Encode(std::string(40, '\x01'));
  EXPECT_EQ(messageOf([&] { CryptoHelper::decrypt(bytes32, kApiSecret); }), kTooShort);
  EXPECT_EQ(messageOf([&] { CryptoHelper::decryptLocal("f1:" + bytes16, kLocalSecret); }), kTooShort);
  // A wrong password here fails the padding check (the vector is fixed, so this is no gamble).
  EXPECT_TRUE(startsWith(messageOf([&] { CryptoHelper::decrypt(kListVector, "wrong"); }), kFailedPrefix));
  EXPECT_TRUE(startsWith(messageOf([&] { CryptoHelper::decryptLocal(kLocalVector, "other"); }),
                         kFailedPrefix));
  EXPECT_TRUE(startsWith(messageOf([&] { CryptoHelper::decrypt(notABlock, kApiSecret); }),
                         kFailedPrefix));
  // Not base64: the decoder's own format error, never the text itself.
  std::string bad = messageOf([&] { CryptoHelper::decrypt("not base64 at all!", kApiSecret); });
  EXPECT_EQ(bad, "Invalid base64 text");
  EXPECT_EQ(messageOf([&] { CryptoHelper::decryptLocal("f1:%%%%", kLocalSecret); }), bad);
}

TEST(CryptoHelper, EachFormatRefusesTheOther) {
  // The password format does not read the local mark.
  EXPECT_EQ(messageOf([&] { CryptoHelper::decrypt(kLocalVector, kLocalSecret); }), "Invalid base64 text");
  // The local reader takes an unmarked text as the password format with its secret: a text
  // encrypted under another password is refused.
  EXPECT_TRUE(startsWith(messageOf([&] { CryptoHelper::decryptLocal(kListVector, kLocalSecret); }),
                         kFailedPrefix));
  // Only the "f1:" mark makes the local format.
  std::string unmarked = std::string(kLocalVector).substr(3);
  EXPECT_NE(messageOf([&] { CryptoHelper::decryptLocal(unmarked, kLocalSecret); }), "no error");
}

TEST(CryptoHelper, PassthroughKeepsWhatDoesNotDecrypt) {
  std::string list = R"(["https://a.example","https://b.example"])";
  EXPECT_EQ(CryptoHelper::decryptOrPassthrough(list, std::string(kApiSecret)), list);
  EXPECT_EQ(CryptoHelper::decryptOrPassthrough(kListVector, std::string(kApiSecret)), kListText);
  EXPECT_EQ(CryptoHelper::decryptOrPassthrough(kListVector, std::string()), kListVector);
  EXPECT_EQ(CryptoHelper::decryptOrPassthrough(kListVector, std::nullopt), kListVector);
}

TEST(CryptoHelper, DecryptedBytesThatAreNotUtf8AreReadWithReplacement) {
  std::string text = CryptoHelper::decryptLocal(CryptoHelper::encryptLocal("a\xff" "b", kLocalSecret),
                                                kLocalSecret);
  EXPECT_EQ(text, "a\xEF\xBF\xBD" "b");
}

TEST(CryptoHelper, SecretsComeFromTheDeploymentSettings) {
  EXPECT_EQ(configFilePassword(), "app.orvane");
  EXPECT_EQ(async::blockOn(localCacheKey()), kLocalSecret);
}

TEST(CryptoHelper, AsyncVariantsGiveTheSameResultsAndErrors) {
  std::string key = async::blockOn(localCacheKey());
  std::string text = async::blockOn(CryptoHelper::encryptLocalAsync("离线缓存", key));
  EXPECT_EQ(CryptoHelper::decryptLocal(text, key), "离线缓存");
  EXPECT_EQ(async::blockOn(CryptoHelper::decryptLocalAsync(kLocalVector, key)), kLocalText);
  EXPECT_EQ(messageOf([&] { async::blockOn(CryptoHelper::decryptLocalAsync("f1:AAAA", key)); }), kTooShort);
}

// Stored values hold these digests (the cached route's settings fingerprint, the known digests of
// the installed core, shadowsocks keys made from MD5): the standard vectors pin them.
TEST(CryptoHelper, DigestsGiveTheStandardAnswers) {
  struct Case {
    GChecksumType type;
    std::string bytes;
    const char* hex;
  };
  const Case cases[] = {
      {G_CHECKSUM_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {G_CHECKSUM_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {G_CHECKSUM_MD5, "节点", "3bf3c0a8d631d93aee55e4e47e2b2109"},
      {G_CHECKSUM_SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {G_CHECKSUM_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) EXPECT_EQ(digestHex(c.type, c.bytes), c.hex) << c.bytes;

  // A file longer than one read block.
  char* dir = g_dir_make_tmp("digest-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::string path = std::string(dir) + "/core";
  std::string bytes;
  for (std::size_t i = 0; i < (1u << 20) + 3; ++i) bytes.push_back(static_cast<char>(i % 251));
  std::ofstream(path, std::ios::binary) << bytes;
  auto digest = core_digest::fileSha256(path);
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(base64Encode(*digest), "rKb02BqIAw3D5LmZiESbopQ4haVqXr2lvidfZBSWd/4=");
  EXPECT_FALSE(core_digest::fileSha256(std::string(dir) + "/missing").has_value());
  g_remove(path.c_str());
  g_rmdir(dir);
  g_free(dir);
}

}  // namespace
}  // namespace client
