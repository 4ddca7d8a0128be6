/*
 * Drives the desktop's proxy settings by running command-line tools, and rebuilds the client's
 * side for each new session. All reads and writes go through tool(), whose child processes inherit
 * this process's environment; freshDesktop() therefore decides, by the variables it sets, which
 * settings they touch. The plugin and the service share one messenger, so the plugin has to exist
 * before the service is used, and it stays in place while preferences and service are replaced.
 */
#include "desktop_fixture.h"

#include <cstdlib>
#include <sstream>

#include "client/services/singbox/channel_system_proxy.h"
#include "client/services/singbox/singbox_service.h"
#include "platform/async/run.h"
#include "platform/prefs/prefs.h"
#include "platform/process/process.h"
#include "support/env/test_env.h"

namespace desktop_proxy_test {

const char* desktopName(Desktop desktop) { return desktop == Desktop::gnome ? "GNOME" : "KDE"; }

std::string tool(std::vector<std::string> argv, std::string input) {
  proc::RunOptions options;
  options.timeout = std::chrono::seconds(15);
  options.stdinText = std::move(input);
  // Copied first, because argv is moved into the run and the failure messages still need the name.
  const std::string program = argv.front();
  proc::RunResult result;
  try {
    result = async::blockOn(proc::run(std::move(argv), options));
  } catch (const std::exception& e) {
    // Recorded without stopping the test: the caller goes on with an empty output, so later
    // comparisons may fail as well.
    ADD_FAILURE() << program << " could not run: " << e.what();
    return "";
  }
  EXPECT_EQ(result.exitCode, 0) << program << ": " << result.err;
  while (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
  return result.out;
}

// The suffix is appended as it stands, so ".http" addresses org.gnome.system.proxy.http and an
// empty one the parent schema, which holds the mode.
void gnomeSet(const std::string& suffix, const std::string& key, const std::string& value) {
  tool({"gsettings", "set", "org.gnome.system.proxy" + suffix, key, value});
}

// gsettings prints strings in their quoted form, so a mode of none comes back as 'none' with the
// single quotes, and comparisons must include them.
std::string gnomeGet(const std::string& suffix, const std::string& key) {
  return tool({"gsettings", "get", "org.gnome.system.proxy" + suffix, key});
}

void gnomeProxy(const std::string& mode, const std::string& host, int port) {
  gnomeSet("", "mode", mode);
  for (const char* kind : {".http", ".https", ".socks"}) {
    gnomeSet(kind, "host", host);
    gnomeSet(kind, "port", std::to_string(port));
  }
}

void kdeWrite(const std::string& key, const std::string& value) {
  tool({"kwriteconfig5", "--file", "kioslaverc", "--group", "Proxy Settings", "--key", key, value});
}

std::string kdeRead(const std::string& key) {
  return tool({"kreadconfig5", "--file", "kioslaverc", "--group", "Proxy Settings", "--key", key});
}

void kdeProxy(const std::string& type, const std::string& http, const std::string& https, const std::string& socks) {
  kdeWrite("ProxyType", type);
  kdeWrite("httpProxy", http);
  kdeWrite("httpsProxy", https);
  kdeWrite("socksProxy", socks);
}

namespace {

// Empty text gives no lines. As tool() strips the line breaks at the end, blank answers there are
// lost and the result can be shorter than the list of URLs.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

}  // namespace

// The URLs go in on standard input, one per line, and the input ends after the last, which lets
// the program finish.
std::vector<std::string> libproxyAnswers(const std::vector<std::string>& urls) {
  std::string input;
  for (const auto& url : urls) input += url + "\n";
  return lines(tool({"proxy"}, input));
}

std::vector<std::string> glibAnswers(const std::vector<std::string>& urls) {
  std::vector<std::string> argv{PROXY_LOOKUP_PROGRAM};
  argv.insert(argv.end(), urls.begin(), urls.end());
  return lines(tool(argv));
}

void DesktopTest::SetUp() {
  plugin.emplace(messenger);
  freshDesktop(Desktop::gnome);
}

// Clears the session variables so that a later test in this process does not inherit a desktop.
void DesktopTest::TearDown() {
  service.reset();
  for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION"}) unsetenv(name);
}

// Sets the environment before anything else, and sets or removes all three session variables each
// time, so switching from KDE to GNOME leaves no KDE_FULL_SESSION behind.
void DesktopTest::freshDesktop(Desktop desktop) {
  setenv("XDG_CONFIG_HOME", test_env::freshDir("config").c_str(), 1);
  if (desktop == Desktop::gnome) {
    // libproxy switches its GNOME module on by DESKTOP_SESSION, GIO its GNOME resolver by the
    // current desktop.
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    setenv("DESKTOP_SESSION", "gnome", 1);
    unsetenv("KDE_FULL_SESSION");
  } else {
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    setenv("KDE_FULL_SESSION", "true", 1);
    setenv("DESKTOP_SESSION", "plasma", 1);
  }
  // The service was built on the store in prefs, so it goes before emplace destroys that store.
  service.reset();
  prefs.emplace(test_env::freshPrefsFile("support"));
  service.emplace(*prefs, std::make_shared<client::ChannelSystemProxy>(messenger));
}

}  // namespace desktop_proxy_test
