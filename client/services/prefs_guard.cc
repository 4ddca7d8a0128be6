#include "client/services/prefs_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "client/services/file_util.h"
#include "client/services/utf8.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/support_dir.h"

namespace client {
namespace {

bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

std::string prefsFileIn(const std::string& dir) { return dir + "/" + prefs::Store::kFileName; }

}  // namespace

bool _isValid(std::string_view bytes) {
  // JSON text never holds a raw NUL; the JSON reader would take one as the end of the input and
  // keep a file whose tail was lost, such as one padded with zeros after a power cut.
  if (bytes.empty() || bytes.find('\0') != std::string_view::npos || !isUtf8(bytes)) return false;
  // Valid means what the store itself can open: a file that passed a looser check here would
  // be kept, and copied over the backup, while the store fails on it at every start.
  return prefs::Store::readValues(bytes).has_value();
}

void _replace(const std::string& target, const std::string& bytes) {
  std::string temporary = target + ".tmp";
  // The file holds tokens and other secrets: owner only, from the first byte on.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + temporary);
  bool written = writeFully(fd, bytes) && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot replace " + target);
  }
}

void _refreshBackup(const std::string& backup, const std::string& bytes) {
  try {
    if (exists(backup) && readWholeFile(backup) == bytes) return;
    _replace(backup, bytes);
  } catch (...) {
  }
}

void _setAside(const std::string& file) {
  try {
    if (!exists(file)) return;
    std::string corrupt = file + ".corrupt";
    if (std::rename(file.c_str(), corrupt.c_str()) != 0) ::unlink(file.c_str());
  } catch (...) {
  }
}

PrefsCheck checkPrefsFileIn(const std::string& dir) {
  std::string file = prefsFileIn(dir);
  std::string backup = file + ".bak";
  if (!exists(file)) return PrefsCheck::ok;
  std::string bytes = readWholeFile(file);
  if (_isValid(bytes)) {
    _refreshBackup(backup, bytes);
    return PrefsCheck::ok;
  }
  if (exists(backup)) {
    try {
      std::string saved = readWholeFile(backup);
      if (_isValid(saved)) {
        _replace(file, saved);
        return PrefsCheck::restored;
      }
    } catch (...) {
    }
  }
  if (!bytes.empty()) {
    _setAside(file);
    return PrefsCheck::reset;
  }
  return PrefsCheck::ok;
}

async::Task<PrefsCheck> checkPrefsFile() {
  PrefsCheck result = PrefsCheck::ok;
  try {
    if (auto dir = prefs::findSupportDir()) result = checkPrefsFileIn(*dir);
  } catch (...) {
    result = PrefsCheck::ok;
  }
  co_return result;
}

async::Task<void> discardPrefsFile() {
  try {
    if (auto dir = prefs::findSupportDir()) _setAside(prefsFileIn(*dir));
  } catch (...) {
  }
  co_return;
}

}  // namespace client
