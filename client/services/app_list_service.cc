#include "client/services/app_list_service.h"

#include <glib.h>

#include <algorithm>
#include <set>

#include "client/services/app_logger.h"
#include "client/services/base64.h"
#include "client/services/singbox/json_text.h"
#include "client/services/utf8.h"
#include "engine/method_channel.h"
#include "engine/method_channel_task.h"
#include "platform/async/cancel.h"
#include "platform/async/failure.h"
#include "platform/process/process.h"

namespace client {

namespace {

engine::Messenger*& messenger() {
  static engine::Messenger* current = nullptr;
  return current;
}

// A `ps` that does not end is given up rather than leaving the picker loading for ever.
constexpr std::chrono::seconds kPsLimit{5};


std::string trimmedText(const nlohmann::json& item, const char* key) {
  auto it = item.find(key);
  if (it == item.end()) return {};
  return json_text::trim(json_text::text(nlohmann::ordered_json(*it)));
}

}  // namespace

void AppListService::setMessenger(engine::Messenger* value) { messenger() = value; }

std::vector<std::string> AppListService::parseProcessNames(std::string_view output) {
  const std::string text = toUtf8Lossy(output);
  std::vector<std::string> names;
  std::set<std::string> seen;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = json_text::trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '(') continue;
    if (auto slash = line.rfind('/'); slash != std::string::npos) line = line.substr(slash + 1);
    if (!line.empty() && seen.insert(line).second) names.push_back(std::move(line));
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

async::Task<std::vector<PickableEntry>> AppListService::fetchRunningProcesses() {
  std::vector<std::string> argv{"ps", "-eo", "comm="};
  proc::RunOptions options;
  options.timeout = kPsLimit;
  std::string output;
  std::exception_ptr failure;
  try {
    proc::RunResult result = co_await proc::run(argv, options);
    output = std::move(result.out);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (async::isCancellation(failure)) std::rethrow_exception(failure);
    appLogger.d("[AppListService] ps failed: " + async::describe(failure));
  }
  std::vector<PickableEntry> entries;
  for (auto& name : parseProcessNames(output)) entries.push_back({name, name, std::nullopt});
  co_return entries;
}

async::Task<std::vector<PickableEntry>> AppListService::fetchInstalledApps() {
  engine::Messenger* target = messenger();
  if (!target) co_return std::vector<PickableEntry>{};
  engine::MethodChannel channel(*target, channelName);
  nlohmann::json answer;
  std::exception_ptr failure;
  try {
    auto call = engine::invoke(channel, "getInstalledApps");
    answer = co_await std::move(call);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (async::isCancellation(failure)) std::rethrow_exception(failure);
    appLogger.d("[AppListService] getInstalledApps failed: " + async::describe(failure));
    co_return std::vector<PickableEntry>{};
  }
  co_return parseInstalledApps(answer);
}

}  // namespace client
