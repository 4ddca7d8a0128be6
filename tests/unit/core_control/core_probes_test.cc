/*
 * Feeds the probes fixed text where they parse, and real sockets, a locked file and a made-up
 * process tree where they ask the system. The socket and lock tests hold the resource themselves,
 * probe it, then release it and probe again, so each answer is seen from both sides. The proxy
 * tests turn GNOME and KDE settings into the same SystemProxyState, and the decision table at the
 * end passes such states to shouldClearSystemProxy.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "client/services/singbox/core_probes.h"
#include "client/services/singbox/system_proxy_probe.h"
#include "support/env/test_env.h"

namespace core_probes_test {

using namespace client;
using namespace client::core_probes;

TEST(CoreProbes, RegexEscapeMakesPathsMatchOnlyThemselves) {
  EXPECT_EQ(regexEscape("/home/a+b/.local/core"), "/home/a\\+b/\\.local/core");
  EXPECT_EQ(regexEscape("x*?^${}()|[]\\"), "x\\*\\?\\^\\$\\{\\}\\(\\)\\|\\[\\]\\\\");
  EXPECT_EQ(regexEscape("plain-path_1"), "plain-path_1");
}

TEST(CoreProbes, ParsePidsSkipsWhatIsNotAWholeNumber) {
  // Blanks around a number are dropped, but "5x" is skipped whole rather than read as 5.
  EXPECT_EQ(parsePids(" 12\n\nabc\n34 \n5x\n-\n"), (std::vector<int>{12, 34}));
  EXPECT_TRUE(parsePids("").empty());
}

TEST(CoreProbes, ParseLivePidsLeavesOutProcessesThatHaveEnded) {
  // The first letter of the state decides: "Zs" is left out like "Z", and "X" too, while "Ssl" and
  // "R+" stay. A tab separates the columns as well as a blank does.
  struct Case {
    const char* output;
    std::vector<int> live;
  } cases[] = {
      {"  12 S\n 34 Ssl\n", {12, 34}},
      {"  12 Z\n 34 R+\n56 X\n", {34}},
      {"12 Zs\n", {}},
      {" 12\n", {12}},  // no state column: counted as alive
      {"abc S\n\n 7\tD\n", {7}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseLivePids(c.output), c.live) << c.output;
}

TEST(CoreProbes, LastLineDropsColourAndBlankLines) {
  // Only the sequences begun by the escape byte go. The plain "[0000]" is part of the message and
  // must survive.
  EXPECT_EQ(lastLine("\x1b[31mFATAL\x1b[0m[0000] bad\n\n  \n"), "FATAL[0000] bad");
  EXPECT_EQ(lastLine("a\n b \n"), "b");
  EXPECT_EQ(lastLine(" \n\t\n"), std::nullopt);
}

TEST(CoreProbes, PortProbeSeesABoundPortAndSearchesUpwards) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, so the kernel picks a free one; getsockname reads back which.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  EXPECT_FALSE(isPortFree(port));
  EXPECT_NE(findFreePort(port), port);
  EXPECT_FALSE(isPortFree(0));
  EXPECT_FALSE(isPortFree(70000));
  ::close(fd);
  // No connection was ever accepted on this listener, so closing it frees the port at once.
  EXPECT_TRUE(isPortFree(port));
}

TEST(CoreProbes, APortWhoseLastConnectionIsInTimeWaitIsFree) {
  // A core's listener that served one connection and closed it first, as a core does when it
  // stops: the accepted side of that connection stays in TIME_WAIT on the port.
  const int port = test_env::freeLoopbackPort();
  const sockaddr_in addr{AF_INET, htons(static_cast<uint16_t>(port)), {htonl(INADDR_LOOPBACK)}, {}};
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int reuse = 1;  // as the core's listeners are made
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  // The kernel completes the handshake from the listen backlog, so connect returns before accept
  // is called and one thread can play both sides.
  ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  int served = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(served, 0);
  ::close(served);
  ::close(listener);
  char byte;
  // A read of 0 proves that the server's close has arrived before the client closes. That order is
  // what puts TIME_WAIT on the probed port; were the client first, it would land on the client's
  // own port.
  EXPECT_EQ(::read(client, &byte, 1), 0) << "the server side closed first";
  ::close(client);
  EXPECT_TRUE(isPortFree(port)) << "TIME_WAIT does not keep the core from listening";
  // The search begins with the given port itself, so a free one is returned unchanged.
  EXPECT_EQ(findFreePort(port), port);
}

TEST(CoreProbes, TheParentOfACoreAndWhetherItIsAnotherCopyOfThisProgram) {
  const std::string root = test_env::freshDir("proc");
  std::filesystem::create_directories(root + "/4242");
  // The program name holds blanks and brackets of its own, so the fields can only be counted from
  // the last ")": after it come the state S and then the parent, 4343. Cutting at the first ")"
  // would shift every field by one.
  std::ofstream(root + "/4242/stat") << "4242 (sing box (x)) S 4343 4242 4242 0 -1";
  std::filesystem::create_directories(root + "/4343");
  // An exe link to this test's own binary makes 4343 look like a second running copy; 4444 below
  // points at a different program.
  std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"), root + "/4343/exe");
  std::filesystem::create_directories(root + "/4444");
  std::filesystem::create_symlink("/usr/bin/env", root + "/4444/exe");
  EXPECT_EQ(parentOf(4242, root), 4343);
  EXPECT_EQ(parentOf(9999, root), 0);
  EXPECT_TRUE(isAnotherCopyOfUs(4343, root));
  EXPECT_FALSE(isAnotherCopyOfUs(4444, root));
  EXPECT_FALSE(isAnotherCopyOfUs(::getpid())) << "this process is no other copy";
  EXPECT_FALSE(isAnotherCopyOfUs(1));
}

TEST(CoreProbes, LockProbeSeesAnotherOpenFilesLockAndLeavesAFreeFileFree) {
  std::string path = test_env::freshDir("lock") + "/cache.db";
  EXPECT_FALSE(isCacheFileLocked(path)) << "a missing file is not locked";
  std::ofstream(path) << "x";
  EXPECT_FALSE(isCacheFileLocked(path));
  // A flock belongs to the open file, not to the process, so a lock taken through this descriptor
  // conflicts with the probe's own even within one process.
  int holder = ::open(path.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0) << "the probe must have released its own lock";
  EXPECT_TRUE(isCacheFileLocked(path));
  ::close(holder);
  holder = ::open(path.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_SH), 0);
  // A shared lock only conflicts with an exclusive request, so the probe has to ask for an
  // exclusive one to notice it.
  EXPECT_TRUE(isCacheFileLocked(path)) << "a shared lock counts too";
  // The holders listing never names this process, even while it has the file open.
  EXPECT_TRUE(procHoldersOf(path).empty());
  ::close(holder);
}

namespace {
// Hosts are passed with their quotes, as gsettings prints strings, so that a case can put blanks
// inside them.
std::string gsettings(const std::string& mode, const std::string& httpHost, int httpPort,
                      const std::string& socksHost = "''", int socksPort = 0) {
  return "org.gnome.system.proxy autoconfig-url ''\n"
         "org.gnome.system.proxy mode '" + mode + "'\n"
         "org.gnome.system.proxy.http host " + httpHost + "\n"
         "org.gnome.system.proxy.http port " + std::to_string(httpPort) + "\n"
         "org.gnome.system.proxy.https host ''\n"
         "org.gnome.system.proxy.https port 0\n"
         "org.gnome.system.proxy.socks host " + socksHost + "\n"
         "org.gnome.system.proxy.socks port " + std::to_string(socksPort) + "\n";
}
}  // namespace

TEST(SystemProxyProbe, ParsesModeHostsAndPorts) {
  struct Case {
    std::string text;
    SystemProxyState want;
  } cases[] = {
      {gsettings("manual", "'127.0.0.1'", 12450), {true, {12450}}},
      {gsettings("manual", "' LocalHost '", 12460, "'[::1]'", 7890), {true, {12460, 7890}}},
      {gsettings("manual", "'192.168.1.2'", 12450), {true, {}}},
      {gsettings("manual", "'127.0.0.1'", 0), {true, {}}},
      {gsettings("none", "'127.0.0.1'", 12450), {false, {}}},
      {gsettings("auto", "'127.0.0.1'", 12450), {false, {}}},
      {"", {false, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseGsettingsProxy(c.text), c.want) << c.text;
  EXPECT_EQ((SystemProxyState{true, {12450, 12451}}).text(), "开启，本机端口 {12450, 12451}");
  EXPECT_EQ(SystemProxyState{}.text(), "未开启");
}

TEST(SystemProxyProbe, ParsesKdeEntriesInEveryFormTheyAreWritten) {
  // The first string is the mode, and only "1" counts as on. A port named twice is listed once:
  // 12450, 12450 and 12451 give {12450, 12451}. A slash may follow the port, but "12450x" is no
  // port.
  struct Case {
    KdeProxyEntries entries;
    SystemProxyState want;
  } cases[] = {
      {{"1\n", "http://127.0.0.1:12450\n", "http://127.0.0.1:12450\n", "socks://127.0.0.1:12451\n"},
       {true, {12450, 12451}}},
      // KDE's own dialog puts a blank between host and port; older versions of ours wrote https://.
      {{"1", "http://LocalHost 12460", "https://127.0.0.1:12461", ""}, {true, {12460, 12461}}},
      {{"1", " [::1]:7890/ ", "::1 7891", "127.0.0.1:7892"}, {true, {7890, 7891, 7892}}},
      {{"1", "http://10.0.0.2 3128", "http://127.0.0.1:0", "socks://127.0.0.1"}, {true, {}}},
      {{"1", "http://127.0.0.1:port", "http://[::1]", "http://127.0.0.1:12450x"}, {true, {}}},
      {{"2", "http://127.0.0.1:12450", "", ""}, {false, {}}},
      {{"0", "http://127.0.0.1:12450", "", ""}, {false, {}}},
      {{"", "", "", ""}, {false, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseKdeProxy(c.entries), c.want) << c.entries.http;
}

TEST(SystemProxyProbe, ClearDecisionTable) {
  const SystemProxyState ours{true, {12450}};
  const SystemProxyState legacyPort{true, {12460}};
  const SystemProxyState foreign{true, {7890}};
  const SystemProxyState off{false, {}};
  // With no state to go by, the remembered ports decide alone: {12450} clears, an empty set does
  // not, whatever the last argument says.
  EXPECT_TRUE(shouldClearSystemProxy(std::nullopt, {12450}, false));
  EXPECT_FALSE(shouldClearSystemProxy(std::nullopt, {}, true));
  EXPECT_TRUE(shouldClearSystemProxy(ours, {12450}, false));
  EXPECT_FALSE(shouldClearSystemProxy(foreign, {12450}, false));
  // The last argument lets a port such as 12460 count as ours with nothing remembered. It does not
  // stretch to 7890, and a proxy that is off is left alone.
  EXPECT_TRUE(shouldClearSystemProxy(legacyPort, {}, true));
  EXPECT_FALSE(shouldClearSystemProxy(legacyPort, {}, false));
  EXPECT_FALSE(shouldClearSystemProxy(foreign, {}, true));
  EXPECT_FALSE(shouldClearSystemProxy(off, {12450}, true));
}

}  // namespace core_probes_test
