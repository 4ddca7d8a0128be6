// A clear switches off only what still points at us, judged on each desktop's own settings:
// GNOME's keys as gsettings reads them, KDE's kioslaverc as kreadconfig5 reads it.
#include <iostream>

#include "client/services/pref_keys.h"
#include "client/services/singbox/singbox_service.h"
#include "desktop_fixture.h"
#include "platform/async/run.h"
#include "platform/prefs/prefs.h"

namespace desktop_proxy_test {
namespace {


struct Case {
  const char* name;
  bool setByClient;  // false: nothing remembered, as a version that kept no port left it
  void (*then)();    // what the user, or that older version, wrote afterwards
  bool gnomeCleared;
  bool kdeCleared;  // in a KDE session; a GNOME session never touches kioslaverc
};

// The user's own proxy, as KDE's proxy dialog writes it: host and port apart by a blank.
void usersOwnProxy() {
  gnomeProxy("manual", "localhost", 7890);
  kdeProxy("1", "http://localhost 7890", "http://localhost 7890", "socks://localhost 7890");
}

const Case kCases[] = {
    {"nothing changed", true, [] {}, true, true},
    {"the user's own proxy set later", true, usersOwnProxy, false, false},
    {"one entry changed, the others still ours", true,
     [] {
       gnomeSet(".http", "host", "10.1.2.3");
       gnomeSet(".http", "port", "3128");
       kdeWrite("httpProxy", "http://10.1.2.3 3128");
     },
     true, true},
    {"automatic (PAC) mode", true,
     [] {
       gnomeSet("", "mode", "auto");
       gnomeSet("", "autoconfig-url", "http://127.0.0.1:8000/proxy.pac");
       kdeWrite("ProxyType", "2");
       kdeWrite("Proxy Config Script", "http://127.0.0.1:8000/proxy.pac");
     },
     false, false},
    {"legacy values in the old port range, no port remembered", false,
     [] {
       gnomeProxy("manual", "localhost", 12460);
       kdeProxy("1", "http://127.0.0.1:12460", "https://127.0.0.1:12460", "socks://127.0.0.1:12460");
     },
     true, true},
    {"legacy values outside the old port range", false,
     [] {
       gnomeProxy("manual", "localhost", 7890);
       kdeProxy("1", "http://127.0.0.1:7890", "https://127.0.0.1:7890", "socks://127.0.0.1:7890");
     },
     false, false},
    {"KDE's settings changed, GNOME's still ours", true,
     [] { kdeProxy("1", "http://10.0.0.2 3128", "http://10.0.0.2 3128", "socks://10.0.0.2 1080"); }, true, false},
    {"GNOME's settings changed, KDE's still ours", true, [] { gnomeProxy("manual", "localhost", 7890); }, false,
     true},
};

TEST_F(DesktopTest, AClearSwitchesOffOnlyWhatEachDesktopStillPointsAtUs) {
  core().mixedPort = 12450;
  std::cout << "| case | session | GNOME mode before → after | kioslaverc ProxyType before → after | as expected |\n"
               "|---|---|---|---|---|\n";
  for (Desktop desktop : {Desktop::gnome, Desktop::kde}) {
    for (const Case& c : kCases) {
      freshDesktop(desktop);
      if (c.setByClient) async::blockOn(core().setSystemProxy());
      c.then();
      const std::string gnomeBefore = gnomeGet("", "mode"), kdeBefore = kdeRead("ProxyType");
      async::blockOn(core().clearSystemProxy());
      const std::string gnomeAfter = gnomeGet("", "mode"), kdeAfter = kdeRead("ProxyType");

      const bool kdeCleared = desktop == Desktop::kde && c.kdeCleared;
      const std::string gnomeWant = c.gnomeCleared ? "'none'" : gnomeBefore;
      const std::string kdeWant = kdeCleared ? "0" : kdeBefore;
      const bool ok = gnomeAfter == gnomeWant && kdeAfter == kdeWant;
      auto shown = [](const std::string& value) { return value.empty() ? std::string("(absent)") : value; };
      std::cout << "| " << c.name << " | " << desktopName(desktop) << " | " << gnomeBefore << " → " << gnomeAfter
                << " | " << shown(kdeBefore) << " → " << shown(kdeAfter) << " | "
                << (ok ? "yes" : "no: " + gnomeWant + ", " + shown(kdeWant)) << " |\n";
      EXPECT_EQ(gnomeAfter, gnomeWant) << c.name << " on " << desktopName(desktop);
      EXPECT_EQ(kdeAfter, kdeWant) << c.name << " on " << desktopName(desktop);
      EXPECT_EQ(prefs->find(client::prefkeys::systemProxyPort), 0) << c.name;
    }
  }
}

}  // namespace
}  // namespace desktop_proxy_test
