#include "client/services/app_list_service.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "client/services/app_logger.h"
#include "client/services/base64.h"
#include "client/services/singbox/json_text.h"
#include "client/services/utf8.h"
#include "engine/method_channel.h"
#include "engine/method_channel_task.h"
#include "platform/async/attempt.h"
#include "platform/async/failure.h"
#include "platform/async/worker.h"
#include "platform/process/process.h"

namespace client {

namespace {

namespace fs = std::filesystem;

// A `ps` that does not end is given up rather than leaving the picker loading for ever.
constexpr std::chrono::seconds kPsLimit{5};
// Far above any desktop's process count; a table past it is read that far.
constexpr std::size_t kMaxProcesses = 100000;

// A line of `ps -eo comm=` or a process's `comm`: trimmed; a name in parentheses (a process that
// renamed itself, such as (sd-pam)) gives nothing; of a path-like name, what follows the last "/".
std::string commName(std::string_view line) {
  std::string name = json_text::trim(toUtf8Lossy(line));
  if (name.empty() || name[0] == '(') return {};
  if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  return name;
}

// The file name of the executable a process's "exe" link points at; empty when the link cannot
// be read (a kernel thread has none, another user's process is not ours to read).
std::string executableName(const fs::path& link) {
  std::error_code ec;
  std::string target = fs::read_symlink(link, ec).string();
  if (ec) return {};
  // The kernel marks an executable replaced on disk (by an upgrade) this way.
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  if (auto slash = target.rfind('/'); slash != std::string::npos) target = target.substr(slash + 1);
  return toUtf8Lossy(target);
}

// The first line of a small file such as a process's `comm`; empty when it cannot be read.
std::string readSmallFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char buf[256];
  in.read(buf, sizeof buf);
  std::string text(buf, static_cast<std::size_t>(in.gcount()));
  return text.substr(0, text.find('\n'));
}

// One of each name, sorted by the lower-case forms (letter case aside).
std::vector<std::string> sortedNames(std::vector<std::string> found) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (auto& name : found) {
    if (seen.insert(name).second) names.push_back(std::move(name));
  }
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  for (auto& name : names) keyed.emplace_back(toLowerUtf8(name), std::move(name));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return json_text::lessUtf16(a.first, b.first); });
  std::vector<std::string> sorted;
  sorted.reserve(keyed.size());
  for (auto& entry : keyed) sorted.push_back(std::move(entry.second));
  return sorted;
}

std::string trimmedText(const nlohmann::json& item, const char* key) {
  auto it = item.find(key);
  if (it == item.end()) return {};
  return json_text::trim(json_text::text(nlohmann::ordered_json(*it)));
}

async::Task<nlohmann::json> askInstalledApps(engine::Messenger* target) {
  engine::MethodChannel channel(*target, AppListService::channelName);
  co_return co_await engine::invoke(channel, "getInstalledApps");
}

}  // namespace

std::vector<std::string> AppListService::parseProcessNames(std::string_view output) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = output.size();
    std::string name = commName(output.substr(start, end - start));
    start = end + 1;
    if (!name.empty()) names.push_back(std::move(name));
  }
  return sortedNames(std::move(names));
}

std::optional<std::vector<std::string>> AppListService::readProcessTable(const std::string& procDir) {
  std::error_code ec;
  fs::directory_iterator it(procDir, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator() && names.size() < kMaxProcesses; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process without an executable (a kernel thread, or a process that ended while the
    // table is read) is nothing a rule could name: it is skipped. One whose link is there but
    // not ours to read (another user's) goes by its comm.
    const fs::path exe = it->path() / "exe";
    std::error_code linkError;
    if (fs::symlink_status(exe, linkError).type() == fs::file_type::not_found) continue;
    std::string name = executableName(exe);
    if (name.empty()) name = commName(readSmallFile(it->path() / "comm"));
    if (!name.empty()) names.push_back(std::move(name));
  }
  return sortedNames(std::move(names));
}

std::vector<PickableEntry> AppListService::parseInstalledApps(const nlohmann::json& answer) {
  std::vector<PickableEntry> entries;
  if (!answer.is_array()) return entries;
  for (const auto& item : answer) {
    if (!item.is_object()) continue;
    std::string packageName = trimmedText(item, "packageName");
    if (packageName.empty()) continue;
    std::string name = trimmedText(item, "appName");
    std::optional<std::string> icon;
    auto it = item.find("icon");
    if (it != item.end() && it->is_string() && !it->get<std::string>().empty()) {
      icon = base64DecodeStrict(it->get<std::string>());
    }
    entries.push_back({name.empty() ? packageName : name, packageName, icon});
  }
  return entries;
}

async::Task<std::vector<PickableEntry>> AppListService::fetchRunningProcesses(std::string procDir) {
  std::vector<PickableEntry> entries;
  // Hundreds of directories and links, each a trip into the kernel: off the main loop, so that
  // the sheet opens and animates while they are read.
  auto reading = async::runInWorker([procDir] { return readProcessTable(procDir); });
  std::optional<std::vector<std::string>> table = co_await std::move(reading);
  if (table) {
    for (auto& name : *table) entries.push_back({name, name, std::nullopt});
    co_return entries;
  }
  std::vector<std::string> argv{"ps", "-eo", "comm="};
  proc::RunOptions options;
  options.warn = logProcessWarning;
  options.timeout = kPsLimit;
  std::string output;
  async::Outcome<proc::RunResult> ran = co_await async::attempt(proc::run(argv, options));
  if (ran) {
    output = std::move(ran->out);
  } else {
    appLogger.d("[AppListService] ps failed: " + ran.describe());
  }
  for (auto& name : parseProcessNames(output)) entries.push_back({name, name, std::nullopt});
  co_return entries;
}

async::Task<std::vector<PickableEntry>> AppListService::fetchInstalledApps(engine::Messenger* target) {
  if (!target) co_return std::vector<PickableEntry>{};
  async::Outcome<nlohmann::json> answer = co_await async::attempt(askInstalledApps(target));
  if (!answer) {
    appLogger.d("[AppListService] getInstalledApps failed: " + answer.describe());
    co_return std::vector<PickableEntry>{};
  }
  co_return parseInstalledApps(*answer);
}

}  // namespace client
