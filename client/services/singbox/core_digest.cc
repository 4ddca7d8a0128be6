/*
 * Computes SHA-256 digests of files and keeps a JSON record of them, so that an unchanged file
 * need not be read again. A caller takes a file's stamp, looks it up among the digests read from
 * the record, and has the file hashed on a worker if there is no match. In memory a digest is 32
 * raw bytes; only the record holds it as 64 hex digits.
 */
#include "client/services/singbox/core_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "platform/async/worker.h"

namespace client::core_digest {

std::optional<std::string> fileSha256(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free);
  bool ok = true;
  // One block of 1 MiB is reused for the whole file, so memory use does not grow with the file's
  // size.
  std::vector<unsigned char> block(1 << 20);
  while (ok) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data came; the same read is simply tried again.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    g_checksum_update(sum.get(), block.data(), n);
  }
  ::close(fd);
  // A digest of the part read before an error would look like a valid one, so none is given.
  if (!ok) return std::nullopt;
  std::uint8_t digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum.get(), digest, &len);
  // Raw bytes that may include zeros, hence the explicit length.
  return std::string(reinterpret_cast<char*>(digest), len);
}

std::optional<FileStamp> stampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.size = static_cast<std::uintmax_t>(info.st_size);
  // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020.
  stamp.mtimeNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return stamp;
}

async::Task<Digests> digestsOnWorker(std::optional<std::string> first, std::optional<std::string> second) {
  // The lambda holds its own copies of the paths, so the worker does not depend on the coroutine's
  // parameters.
  auto work = [first, second] {
    Digests digests;
    if (first) digests.first = fileSha256(*first);
    if (second) digests.second = fileSha256(*second);
    return digests;
  };
  co_return co_await async::runInWorker(std::move(work));
}

namespace {

std::string digestHex(const std::string& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  // Unsigned, so that the shift gives an index from 0 to 15: byte 0xAF becomes "af".
  for (unsigned char byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

std::optional<std::string> digestFromHex(const std::string& hex) {
  // The fixed length also keeps hex[i + 1] within the text.
  if (hex.size() != 64) return std::nullopt;
  std::string digest;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = g_ascii_xdigit_value(hex[i]);
    int low = g_ascii_xdigit_value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Two digits make one byte: "1f" gives 1 * 16 + 15 = 31.
    digest += static_cast<char>(high * 16 + low);
  }
  return digest;
}

}  // namespace

std::vector<KnownDigest> readKnownDigests(const std::string& recordPath) {
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(recordPath.c_str(), &raw, &length, nullptr)) return {};
  std::string text(raw, length);
  g_free(raw);
  // Our own small file, but a damaged one must cost a fresh comparison, never an error.
  nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  // Text that does not parse gives a discarded value, which is not an object and so ends here too.
  if (!record.is_object() || !record.contains("files") || !record["files"].is_array()) return {};
  std::vector<KnownDigest> known;
  for (const auto& entry : record["files"]) {
    // One bad entry discards the whole record, not just itself; the caller then starts from an
    // empty list.
    if (!entry.is_object()) return {};
    auto path = entry.find("path");
    auto size = entry.find("size");
    auto mtime = entry.find("mtime_ns");
    auto sha = entry.find("sha256");
    // The parser stores a whole number without a minus sign as unsigned, so a negative or
    // fractional size is refused, while a time before 1970 is accepted.
    if (path == entry.end() || !path->is_string() || size == entry.end() || !size->is_number_unsigned() ||
        mtime == entry.end() || !mtime->is_number_integer() || sha == entry.end() || !sha->is_string()) {
      return {};
    }
    auto digest = digestFromHex(sha->get<std::string>());
    if (!digest) return {};
    known.push_back({path->get<std::string>(), {size->get<std::uintmax_t>(), mtime->get<std::int64_t>()}, *digest});
  }
  return known;
}

std::optional<std::string> knownDigest(const std::vector<KnownDigest>& known, const std::string& path,
                                       const FileStamp& stamp) {
  for (const auto& entry : known) {
    // Path and both parts of the stamp must match; a changed size or time makes the entry count as
    // unknown.
    if (entry.path == path && entry.stamp == stamp) return entry.sha256;
  }
  return std::nullopt;
}

// Writes only the entries given, so the caller must include the older ones it wants to keep.
async::Task<void> rememberOnWorker(std::string recordPath, std::vector<KnownDigest> digests) {
  nlohmann::json files = nlohmann::json::array();
  for (const auto& entry : digests) {
    files.push_back({{"path", entry.path},
                     {"size", entry.stamp.size},
                     {"mtime_ns", entry.stamp.mtimeNs},
                     {"sha256", digestHex(entry.sha256)}});
  }
  std::string text = nlohmann::json{{"files", files}}.dump();
  // The text is built before the worker starts; only the file write happens there, and its result
  // is ignored.
  auto work = [recordPath, text] {
    // Whole or not at all: a reader sees the old record or the new one.
    g_file_set_contents_full(recordPath.c_str(), text.data(), static_cast<gssize>(text.size()),
                             G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
  };
  co_await async::runInWorker(std::move(work));
}

}  // namespace client::core_digest
