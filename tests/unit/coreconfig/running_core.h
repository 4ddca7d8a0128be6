#pragma once
// A stand-in core started as a child process on free loopback ports, for tests of run mode.
#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/services/singbox/singbox_config_builder.h"
#include "platform/process/child.h"

namespace coreconfig_test {

// Starts the server on 127.0.0.1 and a port of the system's choice; gives the port.
int listenOnLoopback(SoupServer* server);

struct HttpAnswer {
  guint status = 0;
  std::string body;
};

class RunningCore {
 public:
  // Writes the configuration for `inputs` (ports and cache path filled in) and starts the core;
  // `control` becomes its control file.
  // `launcher` goes before the program (to start it with fewer privileges, for one).
  explicit RunningCore(client::SingboxConfigInputs inputs, nlohmann::ordered_json control = nlohmann::ordered_json::object(),
                       std::vector<std::string> launcher = {});
  ~RunningCore();

  // Runs the main loop until the event log holds `count` events named `event`.
  bool waitForEvent(const std::string& event, std::size_t count = 1);
  std::vector<nlohmann::ordered_json> events() const;
  // The exit status once the core has ended (it is given 10 s).
  int waitForExit();

  // A control API call with the Bearer secret (or another authorisation header).
  HttpAnswer api(const std::string& method, const std::string& path, const std::string& body = {},
                 std::optional<std::string> authorization = std::nullopt);
  void writeConfig(const std::string& text);
  void writeControl(const nlohmann::ordered_json& control);

  client::SingboxConfigInputs inputs;
  std::string dir;
  std::string configPath;
  std::unique_ptr<proc::Child> child;

 private:
  std::string _eventLog;
  std::string _controlPath;
};

// A path segment as the client escapes it.
std::string encodeComponent(const std::string& text);

}  // namespace coreconfig_test
