#pragma once
// Digests of the core program and its bundled asset. Both files are tens of megabytes, so they
// are read in large blocks on a worker thread, never on the UI thread; the readiness check
// reuses a comparison while neither file's size nor modification time has changed.
#include <cstdint>
#include <optional>
#include <string>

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

// The digests of two files, computed on a worker thread.
struct Digests {
  std::optional<std::string> first;
  std::optional<std::string> second;
};
async::Task<Digests> digestsOnWorker(std::string first, std::string second);

}  // namespace client::core_digest
