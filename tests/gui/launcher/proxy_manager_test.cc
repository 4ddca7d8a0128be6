// The system-proxy channel with the real tools in the test's own configuration directory:
// gsettings on its keyfile backend, kwriteconfig5 and kreadconfig5. Stand-ins that log their
// arguments serve only where a tool must fail or must not run at all.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/env/test_env.h"
#include "view_fixture.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The tool inherits this process's environment and so reads the configuration directory made in
// SetUp(). It prints values in GVariant text form: a string keeps its quotes, as in 'manual', and
// a number is bare, as in 12450. The expectations in the tests are written that way.
std::string gsettingsGet(const std::string& schema, const std::string& key) {
  const char* argv[] = {"gsettings", "get", schema.c_str(), key.c_str(), nullptr};
  g_autofree char* out = nullptr;
  int status = 0;
  g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr,
               &status, nullptr);
  // A tool that could not be started leaves `out` null. The empty string returned then matches
  // none of the expected values, so the test fails rather than passing by accident.
  std::string value = out ? out : "";
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

// Unlike gsettings, this tool prints the plain value without quotes, so a test compares with "1"
// and not "'1'".
std::string kreadconfig(const std::string& key) {
  const char* argv[] = {"kreadconfig5", "--file", "kioslaverc", "--group", "Proxy Settings", "--key", key.c_str(),
                        nullptr};
  g_autofree char* out = nullptr;
  g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr,
               nullptr, nullptr);
  std::string value = out ? out : "";
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

class ProxyManagerChannel : public launcher_test::ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    // Kept before a test can change PATH. stubTools() builds on this copy and TearDown() puts it
    // back, so PATH has to be set when the tests start.
    _path = std::getenv("PATH");
    // A directory for each test, so proxy settings written by one are not found by another.
    setenv("XDG_CONFIG_HOME", test_env::freshDir("config").c_str(), 1);
    // The desktop the tests happen to run on must not decide the outcome. A test that wants KDE
    // sets the variable itself.
    unsetenv("XDG_CURRENT_DESKTOP");
  }
  void TearDown() override {
    setenv("PATH", _path.c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    ViewFixture::TearDown();
  }

  // Puts stand-ins for the named tools first on PATH; each writes its arguments, one a line, and
  // a line "--" after them, to the log, and exits with the given status.
  std::string stubTools(std::initializer_list<const char*> tools, int status = 0) {
    std::string dir = test_env::freshDir("stubs");
    std::string log = dir + "/calls.log";
    for (const char* tool : tools) {
      std::string path = dir + "/" + tool;
      std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" -- >> '" << log << "'\nexit " << status
                          << "\n";
      // The script can be run only with the execute bit. The stream above is a temporary and
      // already closed, which matters because a file still open for writing can't be executed.
      fs::permissions(path, fs::perms::owner_all);
    }
    setenv("PATH", (dir + ":" + _path).c_str(), 1);
    return log;
  }

  // The logged calls, each the tool's name followed by its arguments.
  static std::vector<std::vector<std::string>> calls(const std::string& log) {
    std::vector<std::vector<std::string>> result;
    std::ifstream in(log);
    std::string line;
    std::vector<std::string> current;
    while (std::getline(in, line)) {
      // The end of one call. This relies on no argument being "--" itself or containing a line
      // break.
      if (line == "--") {
        current[0] = fs::path(current[0]).filename().string();
        result.push_back(current);
        current.clear();
      } else {
        current.push_back(line);
      }
    }
    return result;
  }

  std::string _path;
};

// The socks port differs from the other two, so a value written to the wrong kind's schema would
// show. The mode is one setting shared by the kinds and is checked once after the loop.
TEST_F(ProxyManagerChannel, PointsTheGnomeProxyAtTheHostAndPortAndSwitchesItOff) {
  for (const auto& [kind, port] : std::vector<std::pair<std::string, int>>{{"http", 12450}, {"https", 12450},
                                                                           {"socks", 12451}}) {
    auto response = call("proxy_manager", "setSystemProxy", {{"kind", kind}, {"host", "127.0.0.1"}, {"port", port}});
    ASSERT_TRUE(response.ok()) << response.describe();
    EXPECT_EQ(gsettingsGet("org.gnome.system.proxy." + kind, "host"), "'127.0.0.1'");
    EXPECT_EQ(gsettingsGet("org.gnome.system.proxy." + kind, "port"), std::to_string(port));
  }
  EXPECT_EQ(gsettingsGet("org.gnome.system.proxy", "mode"), "'manual'");

  auto cleaned = call("proxy_manager", "cleanSystemProxy");
  ASSERT_TRUE(cleaned.ok()) << cleaned.describe();
  EXPECT_EQ(gsettingsGet("org.gnome.system.proxy", "mode"), "'none'");
}

TEST_F(ProxyManagerChannel, CleansOnlyTheDesktopsItIsAskedTo) {
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  struct Case {
    json args;
    const char* gnomeMode;
    // Null arguments clean both desktops, just as two true flags do. With gnome true and kde
    // false, the GNOME mode becomes 'none' while ProxyType keeps the "1" that the round's own
    // setSystemProxy wrote.
    const char* kdeType;
  } cases[] = {
      {nullptr, "'none'", "0"},
      {{{"gnome", true}, {"kde", true}}, "'none'", "0"},
      {{{"gnome", true}, {"kde", false}}, "'none'", "1"},
      {{{"gnome", false}, {"kde", true}}, "'manual'", "0"},
  };
  for (const auto& c : cases) {
    // Set again in every round, since the round before may have switched either desktop off.
    // Without this an untouched desktop could not be told from a cleaned one.
    ASSERT_TRUE(call("proxy_manager", "setSystemProxy", {{"kind", "http"}, {"port", 12450}}).ok());
    EXPECT_EQ(kreadconfig("ProxyType"), "1");
    ASSERT_TRUE(call("proxy_manager", "cleanSystemProxy", c.args).ok()) << c.args.dump();
    EXPECT_EQ(gsettingsGet("org.gnome.system.proxy", "mode"), c.gnomeMode) << c.args.dump();
    EXPECT_EQ(kreadconfig("ProxyType"), c.kdeType) << c.args.dump();
  }
}

// KDE settings are written only when the variable is exactly "KDE": neither "KDE:Plasma" nor "kde"
// counts here. The GNOME settings are handled on all four values.
TEST_F(ProxyManagerChannel, LeavesKdeAloneOnOtherDesktops) {
  for (const char* desktop : {"GNOME", "ubuntu:GNOME", "KDE:Plasma", "kde"}) {
    setenv("XDG_CURRENT_DESKTOP", desktop, 1);
    ASSERT_TRUE(call("proxy_manager", "setSystemProxy", {{"kind", "http"}, {"port", 12450}}).ok()) << desktop;
    ASSERT_TRUE(call("proxy_manager", "cleanSystemProxy").ok()) << desktop;
  }
  // The directory started without this file, so one check after the loop covers every desktop
  // value in it.
  EXPECT_FALSE(fs::exists(std::string(std::getenv("XDG_CONFIG_HOME")) + "/kioslaverc"));
  EXPECT_EQ(gsettingsGet("org.gnome.system.proxy", "mode"), "'none'");
}

TEST_F(ProxyManagerChannel, ChecksEveryArgumentBeforeRunningAnything) {
  std::string log = stubTools({"gsettings", "kwriteconfig5"});
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  // Each entry breaks one rule. Ports 0 and 65536 lie just outside 1 to 65535, and a fraction or a
  // string is refused as well. The host may be left out, as other tests do, but one that is given
  // must not be empty, start with a dash or contain spaces or quotes.
  const std::vector<json> bad = {
      {{"kind", "ftp"}, {"port", 12450}},
      {{"port", 12450}},
      {{"kind", "http"}, {"host", "127.0.0.1; rm -rf ~"}, {"port", 12450}},
      {{"kind", "http"}, {"host", "-x"}, {"port", 12450}},
      {{"kind", "http"}, {"host", "a b"}, {"port", 12450}},
      {{"kind", "http"}, {"host", "'127.0.0.1'"}, {"port", 12450}},
      {{"kind", "http"}, {"host", ""}, {"port", 12450}},
      {{"kind", "http"}, {"host", 7}, {"port", 12450}},
      {{"kind", "http"}, {"port", 0}},
      {{"kind", "http"}, {"port", 65536}},
      {{"kind", "http"}, {"port", 12450.5}},
      {{"kind", "http"}, {"port", "12450"}},
      {{"kind", "http"}},
  };
  for (const auto& args : bad) {
    auto response = call("proxy_manager", "setSystemProxy", args);
    EXPECT_EQ(response.code, "invalid_argument") << args.dump();
  }
  // A flag must be a real boolean. An explicit null for a flag is refused too, although null in
  // place of the whole argument object is accepted.
  for (const json& args : {json{{"gnome", "yes"}}, json{{"kde", 1}}, json{{"gnome", nullptr}}}) {
    EXPECT_EQ(call("proxy_manager", "cleanSystemProxy", args).code, "invalid_argument") << args.dump();
  }
  EXPECT_TRUE(calls(log).empty());
}

// Both tools fail with status 3, and the message must name both. With exactly two calls logged,
// each ran once: the first failure neither stopped the second tool nor led to a retry.
TEST_F(ProxyManagerChannel, ReportsAFailingToolAfterRunningTheRest) {
  std::string log = stubTools({"gsettings", "kwriteconfig5"}, 3);
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  auto response = call("proxy_manager", "cleanSystemProxy");
  EXPECT_EQ(response.code, "command_failed");
  EXPECT_NE(response.message.find("gsettings exited with status 3"), std::string::npos) << response.message;
  EXPECT_NE(response.message.find("kwriteconfig5 exited with status 3"), std::string::npos) << response.message;
  EXPECT_EQ(calls(log).size(), 2u);

  // No tool can be found now, so starting it fails instead of its exit status. The code stays the
  // same and only the message tells the two apart. TearDown() restores PATH.
  setenv("PATH", "/nonexistent", 1);
  auto missing = call("proxy_manager", "cleanSystemProxy");
  EXPECT_EQ(missing.code, "command_failed");
  EXPECT_NE(missing.message.find("gsettings could not be started"), std::string::npos) << missing.message;
}

}  // namespace
