/*
 * Takes an exclusive flock on the cache file, checks its first bytes and keeps the descriptor
 * open, because the lock lasts only until that descriptor is closed.
 */
#include "tools/stand-in-core/cache_lock.h"
#include "tools/stand-in-core/os_error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace standin {

namespace {

constexpr std::string_view kMagic = "stand-in cache v1\n";

// The real core's database keeps its magic number at byte 16 of the first page.
bool looksLikeBolt(const char* page, ssize_t size) {
  static const unsigned char magic[4] = {0xED, 0xDA, 0x0C, 0xED};
  // Bytes 16 to 19 exist only when at least 20 were read; a failed read gives -1 and ends here
  // too.
  return size >= 20 && std::memcmp(page + 16, magic, 4) == 0;
}

}  // namespace

CacheLock::~CacheLock() { release(); }

void CacheLock::acquire(const std::string& path) {
  // A flock belongs to the open file, so a lock still held here on the same path would make the
  // new attempt fail.
  release();
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(std::string("open ") + path + ": " + englishError(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    throw std::runtime_error("timeout");
  }
  char head[64];
  ssize_t size = pread(fd, head, sizeof head, 0);
  bool empty = size == 0;
  bool ours = size >= static_cast<ssize_t>(kMagic.size()) && std::string_view(head, kMagic.size()) == kMagic;
  if (!empty && !ours && !looksLikeBolt(head, size)) {
    close(fd);
    throw std::runtime_error("invalid database");
  }
  if (empty && write(fd, kMagic.data(), kMagic.size()) != static_cast<ssize_t>(kMagic.size())) {
    close(fd);
    throw std::runtime_error(std::string("write ") + path + ": " + englishError(errno));
  }
  // Set only once the checks have passed; the failing paths close fd themselves.
  _fd = fd;
  _path = path;
}

void CacheLock::release() {
  if (_fd >= 0) close(_fd);
  _fd = -1;
  _path.clear();
}

}  // namespace standin
