#pragma once
// The launcher program run as its own process against the test client: a bundle directory of
// the built program with the test client as lib/libclient.so, and the test client's report.
#include <gio/gio.h>

#include <map>

#include "platform/glib/handles.h"
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace launcher_test {

// A bundle made once per test program: a copy of the built program and lib/ with links to the
// engine, the plug-ins and (unless told otherwise) the test client. Gives the program's path.
const std::string& testBundle(bool withClient = true);

struct LaunchOptions {
  std::vector<std::string> arguments;
  // A value sets the variable, std::nullopt removes it from the program's environment.
  std::map<std::string, std::optional<std::string>> environment;
  nlohmann::json script = nlohmann::json::array();
  bool withClient = true;
};

class LaunchedProgram {
 public:
  explicit LaunchedProgram(const LaunchOptions& options);
  ~LaunchedProgram();
  LaunchedProgram(const LaunchedProgram&) = delete;
  LaunchedProgram& operator=(const LaunchedProgram&) = delete;

  // Every event the client has reported so far, in order.
  std::vector<nlohmann::json> events() const;
  // The first event of that name, waiting for it while the program runs.
  std::optional<nlohmann::json> waitForEvent(const std::string& name);

  // Waits for the program to end; its exit status, or -1 when it had to be killed.
  int waitForExit();
  const std::string& standardError() const { return _stderr; }

 private:
  glib::Ref<GSubprocess> _process;
  std::string _reportPath;
  std::string _stderr;
  bool _finished = false;
};

// The lines of a text that contain `needle`.
int countLines(const std::string& text, const std::string& needle);

}  // namespace launcher_test
