#include "client/services/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace client {

std::optional<InstanceLock> InstanceLock::acquire(const std::string& supportDir) {
  // Not inherited by the core or any other child: a core left running after a crash of its
  // client must not keep the next start from running.
  const int fd = ::open((supportDir + "/client.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return InstanceLock(-1);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceLock(fd);
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return std::nullopt;
  return InstanceLock(-1);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (_fd >= 0) ::close(_fd);
    _fd = std::exchange(other._fd, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (_fd >= 0) ::close(_fd);
}

}  // namespace client
