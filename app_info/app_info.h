#pragma once
// Deployment values compiled in from the settings file chosen at configure time.
#include <string>

#include <nlohmann/json.hpp>

namespace app_info {

// The whole settings file; sections other than "app" belong to the services that read them.
const nlohmann::ordered_json& settings();

// A section of the settings file, or an empty object when it is absent.
const nlohmann::ordered_json& section(const std::string& name);

const std::string& applicationId();
const std::string& packageName();
const std::string& title();
const std::string& version();
const std::string& buildNumber();
// Name of the per-user directory below $XDG_DATA_HOME.
const std::string& supportDirName();

}  // namespace app_info
