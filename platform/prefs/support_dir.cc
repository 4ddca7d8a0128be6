/*
 * Works out the per-user application directory from the environment and makes sure it exists with
 * access for its owner alone.
 */
#include "platform/prefs/support_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <glib.h>
#include <glib/gstdio.h>

#include "app_info/app_info.h"

namespace prefs {

std::string supportDir() {
  // Read on every call rather than through GLib's cached value, so that a changed XDG_DATA_HOME
  // (tests) is seen.
  std::string base;
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative or empty XDG_DATA_HOME counts as unset, so the result never depends on the working
  // directory through it.
  if (data && *data == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : g_get_home_dir()) + "/.local/share";
  }
  std::string dir = base + "/" + app_info::supportDirName();
  // An existing directory counts as success and keeps its mode, hence the check below.
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    throw std::runtime_error("cannot create the application directory: " + std::string(std::strerror(errno)));
  }
  GStatBuf st;
  // The mask includes the set-id and sticky bits, so 02700 is also reset to 0700.
  if (g_stat(dir.c_str(), &st) == 0 && (st.st_mode & 07777) != 0700) g_chmod(dir.c_str(), 0700);
  return dir;
}

std::optional<std::string> findSupportDir() noexcept {
  try {
    return supportDir();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace prefs
