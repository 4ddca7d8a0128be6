#pragma once
// The core's cache database, locked for as long as the core runs. An empty file becomes a
// fresh database; a file that is neither ours nor the real core's format is refused.
#include <string>

namespace standin {

class CacheLock {
 public:
  CacheLock() = default;
  ~CacheLock();
  CacheLock(const CacheLock&) = delete;
  CacheLock& operator=(const CacheLock&) = delete;

  // Throws std::runtime_error("timeout") when another process holds the lock, and
  // std::runtime_error("invalid database") for a damaged file.
  void acquire(const std::string& path);
  void release();
  const std::string& path() const { return _path; }

 private:
  int _fd = -1;
  std::string _path;
};

}  // namespace standin
