// After the client's set and after its clear, what the programs of each desktop resolve for a
// web page, a secure one and one on loopback. The readers are the real ones: libproxy with its
// GNOME and KDE modules, and GLib's default resolver as GIO picks it for the session.
#include <iostream>

#include "client/services/singbox/singbox_service.h"
#include "desktop_fixture.h"
#include "platform/async/run.h"

namespace desktop_proxy_test {
namespace {


struct Row {
  Desktop desktop;
  const char* reader;
  std::string url;
  std::string afterSet, afterClear;
};

TEST_F(DesktopTest, ReadersFollowTheClientsSetAndClearOnEachDesktop) {
  core().mixedPort = 12450;
  const std::string ours = "http://127.0.0.1:12450", direct = "direct://";
  const std::string web = "http://example.org/", secure = "https://example.org/", loopback = "http://127.0.0.1:8080/";
  const std::vector<std::string> urls{web, secure, loopback};
  // Every reader must reach the mixed port as a plain HTTP proxy, also for https: a proxy named
  // https:// would be spoken to in TLS, which the port does not answer.
  const std::vector<Row> want{
      // GNOME's ignore-hosts default keeps loopback direct; libproxy adds the SOCKS entry as a
      // fallback.
      {Desktop::gnome, "libproxy", web, ours + " socks://127.0.0.1:12450", direct},
      {Desktop::gnome, "libproxy", secure, ours + " socks://127.0.0.1:12450", direct},
      {Desktop::gnome, "libproxy", loopback, direct, direct},
      {Desktop::gnome, "GLib", web, ours, direct},
      {Desktop::gnome, "GLib", secure, ours, direct},
      {Desktop::gnome, "GLib", loopback, direct, direct},
      // kioslaverc has no exceptions unless the user writes some, so loopback goes through the
      // proxy as well (the mixed port forwards it).
      {Desktop::kde, "libproxy", web, ours, direct},
      {Desktop::kde, "libproxy", secure, ours, direct},
      {Desktop::kde, "libproxy", loopback, ours, direct},
      {Desktop::kde, "GLib", web, ours, direct},
      {Desktop::kde, "GLib", secure, ours, direct},
      {Desktop::kde, "GLib", loopback, ours, direct},
  };

  // In the order of the rows: per desktop, each reader's answers for every URL.
  std::vector<std::string> afterSet, afterClear;
  auto read = [&](std::vector<std::string>& seen) {
    for (const auto& answers : {libproxyAnswers(urls), glibAnswers(urls)}) {
      for (std::size_t i = 0; i < urls.size(); ++i) seen.push_back(i < answers.size() ? answers[i] : "(none)");
    }
  };
  for (Desktop desktop : {Desktop::gnome, Desktop::kde}) {
    freshDesktop(desktop);
    async::blockOn(core().setSystemProxy());
    read(afterSet);
    async::blockOn(core().clearSystemProxy());
    read(afterClear);
  }

  ASSERT_EQ(afterSet.size(), want.size());
  std::cout << "| desktop | reader | URL | after set | after clear | as expected |\n|---|---|---|---|---|---|\n";
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Row& row = want[i];
    const bool ok = afterSet[i] == row.afterSet && afterClear[i] == row.afterClear;
    std::cout << "| " << desktopName(row.desktop) << " | " << row.reader << " | " << row.url << " | " << afterSet[i]
              << " | " << afterClear[i] << " | " << (ok ? "yes" : "no: " + row.afterSet + ", " + row.afterClear)
              << " |\n";
    const std::string where = std::string(desktopName(row.desktop)) + " " + row.reader + " " + row.url;
    EXPECT_EQ(afterSet[i], row.afterSet) << where << " after the set";
    EXPECT_EQ(afterClear[i], row.afterClear) << where << " after the clear";
  }
}

}  // namespace
}  // namespace desktop_proxy_test
