#pragma once
// One client per user and data folder. Two copies on the same files would each take the other's
// core for a stray and stop it, and overwrite each other's configuration: the first copy holds
// an exclusive lock on a file of the support directory for as long as it runs, and a second
// copy finds it held.
#include <optional>
#include <string>

namespace client {

class InstanceLock {
 public:
  // None when another running client holds the lock. When the lock file cannot be opened at
  // all (a read-only disk), this copy runs: nothing else would tell it apart.
  static std::optional<InstanceLock> acquire(const std::string& supportDir);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : _fd(fd) {}
  int _fd = -1;
};

}  // namespace client
