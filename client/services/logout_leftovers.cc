#include "client/services/logout_leftovers.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <glib.h>
#include <glib/gstdio.h>

#include "app_info/app_info.h"
#include "client/services/app_logger.h"
#include "client/services/file_util.h"
#include "client/services/offline_cache.h"
#include "client/services/pref_keys.h"
#include "client/services/panel_client.h"
#include "client/services/singbox/singbox_binary.h"
#include "platform/async/attempt.h"
#include "platform/async/failure.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/support_dir.h"

namespace client {
namespace {

constexpr const char* kMarkName = "logout_leftovers";

std::optional<std::string> supportMark() {
  auto dir = prefs::findSupportDir();
  if (!dir) return std::nullopt;
  return *dir + "/" + kMarkName;
}

// The runtime directory is shared by every data directory of the user: the mark names the
// support directory it stands for, and only that one honours it.
std::string runtimeMark() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string base = runtime && *runtime == '/' ? runtime : g_get_user_runtime_dir();
  return base + "/" + app_info::supportDirName() + "." + kMarkName;
}

bool markFor(const std::string& path, const std::string& supportDir) {
  try {
    return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) && readWholeFile(path) == supportDir;
  } catch (const std::exception&) {
    return false;
  }
}

bool writeMark(const std::string& path, const std::string& content) {
  return g_file_set_contents_full(path.c_str(), content.data(), static_cast<gssize>(content.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

void dropMarks() {
  if (auto mark = supportMark()) g_remove(mark->c_str());
  g_remove(runtimeMark().c_str());
}

}  // namespace

async::Task<bool> removeSignedInData(PanelClient& panel) {
  // The cache file first: deleting it frees space on a full disk for the preference write that
  // removes the token.
  bool complete = co_await panel.offlineCache().clearCompletely();
  async::Outcome<void> tokenCleared = co_await async::attempt(panel.clearAuthToken());
  if (!tokenCleared) {
    appLogger.w("[API] the stored token could not be removed: " + tokenCleared.describe());
    complete = false;
  }
  // What came from the panel for this account: its node names (offered to the next account as
  // chain-proxy detours), the node it chose and the last core configuration with the nodes'
  // credentials. The user's own rules, chain proxies and settings stay.
  const std::string config = SingboxBinary::configPath();
  if (g_file_test(config.c_str(), G_FILE_TEST_EXISTS) && g_remove(config.c_str()) != 0) {
    appLogger.w("[API] the last core configuration could not be removed");
    complete = false;
  }
  for (std::string_view key : {prefkeys::cachedNodeTags.name, prefkeys::selectedNode.name}) {
    async::Outcome<void> removed = co_await async::attempt(panel.prefs().remove(std::string(key)).join());
    if (!removed) {
      appLogger.w("[API] " + std::string(key) + " could not be removed: " + removed.describe());
      complete = false;
    }
  }
  co_return complete;
}

void markLogoutLeftovers() {
  const std::string dir = prefs::findSupportDir().value_or("");
  bool marked = false;
  // Empty: a file without data needs no free block, so it can often still be made on a full disk.
  if (auto mark = supportMark()) marked = writeMark(*mark, "");
  marked = writeMark(runtimeMark(), dir) || marked;
  if (!marked) appLogger.w("[API] logout leftovers could not be marked for the next start");
}

bool logoutLeftoversMarked() {
  const std::string dir = prefs::findSupportDir().value_or("");
  if (auto mark = supportMark(); mark && g_file_test(mark->c_str(), G_FILE_TEST_EXISTS)) return true;
  return markFor(runtimeMark(), dir);
}

async::Task<void> removeLogoutLeftovers(PanelClient& panel) {
  if (!logoutLeftoversMarked()) co_return;
  appLogger.i("[API] removing what an earlier logout left behind");
  const bool removed = co_await removeSignedInData(panel);
  if (removed) {
    dropMarks();
  } else {
    appLogger.w("[API] logout leftovers are still on disk");
  }
}

}  // namespace client
