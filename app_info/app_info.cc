/*
 * Parses the compiled-in deployment text once, on first use, and hands out references into that
 * one document; the accessors at the end throw when their value is missing or not a string.
 */
#include "app_info/app_info.h"

namespace app_info {
namespace detail {
extern const char* const kDeploymentText;
}

const nlohmann::ordered_json& settings() {
  // If parsing throws, the static stays uninitialised and the next call parses again.
  static const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(detail::kDeploymentText);
  return parsed;
}

const nlohmann::ordered_json& section(const std::string& name) {
  // Static, so the reference returned for an absent or non-object section outlives the call.
  static const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
  const auto& all = settings();
  auto it = all.find(name);
  return it != all.end() && it->is_object() ? *it : empty;
}

namespace {
const std::string& appValue(const char* key) {
  // Values are looked up once; a missing key is a broken deployment file and fails loudly.
  return section("app").at(key).get_ref<const std::string&>();
}
}  // namespace

const std::string& applicationId() { return appValue("application_id"); }
const std::string& packageName() { return appValue("package_name"); }
const std::string& title() { return appValue("title"); }
const std::string& version() { return appValue("version"); }
const std::string& buildNumber() { return appValue("build_number"); }
const std::string& supportDirName() { return appValue("support_dir"); }

}  // namespace app_info
