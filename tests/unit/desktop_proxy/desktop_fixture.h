#pragma once
// A desktop of the test's own: its settings in a fresh XDG_CONFIG_HOME, the session variables
// that GNOME's or KDE's programs look for, and the proxy_manager channel serving the client's
// engine control, all with the real tools: gsettings on its keyfile backend, kwriteconfig5 and
// kreadconfig5, libproxy's `proxy` and GLib's resolver.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/services/singbox/singbox_service.h"
#include "engine/main_loop_messenger.h"
#include "plugins/proxy_manager/proxy_manager_channel.h"

namespace desktop_proxy_test {

enum class Desktop { gnome, kde };
const char* desktopName(Desktop desktop);

// Runs a tool to its end and gives its output without the final line break; a tool that cannot
// run or exits non-zero fails the test.
std::string tool(std::vector<std::string> argv, std::string input = "");

// GNOME's keys, "org.gnome.system.proxy" followed by the schema's suffix (empty or ".http").
void gnomeSet(const std::string& suffix, const std::string& key, const std::string& value);
std::string gnomeGet(const std::string& suffix, const std::string& key);
// All three entries at one host and port, in the given mode.
void gnomeProxy(const std::string& mode, const std::string& host, int port);

// kioslaverc, group "Proxy Settings".
void kdeWrite(const std::string& key, const std::string& value);
std::string kdeRead(const std::string& key);
void kdeProxy(const std::string& type, const std::string& http, const std::string& https, const std::string& socks);

// What each reader answers for each URL: one text per URL, the proxies separated by blanks.
std::vector<std::string> libproxyAnswers(const std::vector<std::string>& urls);
std::vector<std::string> glibAnswers(const std::vector<std::string>& urls);

class DesktopTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new session of this desktop with untouched settings and a client that has never set a
  // proxy (its preference absent).
  void freshDesktop(Desktop desktop);

  client::SingboxService& core() { return *service; }

  engine::MainLoopMessenger messenger;
  std::optional<engine::ProxyManagerChannel> plugin;
  // New ones for each new session of the desktop.
  std::optional<prefs::Store> prefs;
  std::optional<client::SingboxService> service;
};

}  // namespace desktop_proxy_test
