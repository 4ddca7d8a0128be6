#pragma once
// Digests of the core program and its bundled asset. Both files are tens of megabytes, so they
// are read in large blocks on a worker thread, never on the UI thread; the readiness check
// remembers each digest with the file's size and modification time, in a small record beside the
// installed program, and reads a file again only when either has changed since.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/task.h"

namespace client::core_digest {

// SHA-256 of the whole file, read in blocks; none when it cannot be read. Blocks its thread.
std::optional<std::string> fileSha256(const std::string& path);

// What tells a file apart cheaply: its size and modification time (nanoseconds).
struct FileStamp {
  std::uintmax_t size = 0;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> stampOf(const std::string& path);

// The digests of two files, computed on a worker thread; a file not given is not read.
struct Digests {
  std::optional<std::string> first;
  std::optional<std::string> second;
};
async::Task<Digests> digestsOnWorker(std::optional<std::string> first, std::optional<std::string> second);

// A digest as it was when the file had that stamp.
struct KnownDigest {
  std::string path;
  FileStamp stamp;
  std::string sha256;
};
// The record's digests; none when it is missing or damaged (everything is then read again).
std::vector<KnownDigest> readKnownDigests(const std::string& recordPath);
// The remembered digest of the file while it still has that stamp.
std::optional<std::string> knownDigest(const std::vector<KnownDigest>& known, const std::string& path,
                                       const FileStamp& stamp);
// Replaces the record, on a worker thread; a record that cannot be written is only a lost shortcut.
async::Task<void> rememberOnWorker(std::string recordPath, std::vector<KnownDigest> digests);

}  // namespace client::core_digest
