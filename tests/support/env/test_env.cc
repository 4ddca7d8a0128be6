/*
 * Gives a test process surroundings of its own: a pinned time zone and locale, a temporary
 * directory tree, and loopback ports to use. pinEnvironment() has to run first, since it fills the
 * shared root path that the directory helpers build on; an exit handler removes the tree again.
 * The port helpers do not need that root and rest on one another: a single port is a list of one,
 * and each candidate is tested by binding it.
 */
#include "support/env/test_env.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <gio/gio.h>
#include <glib.h>

namespace test_env {
namespace {
std::string g_root;

// Takes the error_code overload because an exception leaving an exit handler would end the
// process. CLIENT_KEEP_TEST_DIRS keeps the tree when set to any value, even an empty one.
void removeRoot() {
  if (!g_root.empty() && !std::getenv("CLIENT_KEEP_TEST_DIRS")) {
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
  }
}
}  // namespace

void pinEnvironment() {
  setenv("TZ", "UTC", 1);
  tzset();
  const char* locale = std::getenv("CLIENT_TEST_LOCALE");
  // A variable that is set but empty counts as unset.
  std::string wanted = locale && *locale ? locale : "C.UTF-8";
  setenv("LC_ALL", wanted.c_str(), 1);
  if (!std::setlocale(LC_ALL, wanted.c_str())) {
    throw std::runtime_error("test locale not available: " + wanted);
  }

  // A writable array, because mkdtemp() replaces the X characters in place.
  char pattern[] = "/tmp/client-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make the test directory");
  g_root = pattern;
  // Registered after g_root was constructed, so at exit the handler runs before that string is
  // destroyed.
  std::atexit(removeRoot);
  for (const char* sub : {"home", "data", "config", "cache", "runtime"}) {
    std::filesystem::create_directories(g_root + "/" + sub);
  }
  std::filesystem::permissions(g_root + "/runtime", std::filesystem::perms::owner_all);
  setenv("HOME", (g_root + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_root + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (g_root + "/cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (g_root + "/runtime").c_str(), 1);
  setenv("GSETTINGS_BACKEND", "keyfile", 1);
  setenv("GIO_USE_VFS", "local", 1);
  unsetenv("http_proxy");
  unsetenv("https_proxy");
  unsetenv("HTTP_PROXY");
  unsetenv("HTTPS_PROXY");
  unsetenv("all_proxy");
  unsetenv("no_proxy");
}

const std::string& root() { return g_root; }

std::string freshDir(const std::string& name) {
  // One counter serves all names, so asking twice for "dir" gives t1-dir and then t2-dir.
  static int counter = 0;
  std::string path = g_root + "/t" + std::to_string(++counter) + "-" + name;
  std::filesystem::create_directories(path);
  return path;
}

std::string freshPrefsFile(const std::string& name) { return freshDir(name) + "/preferences.json"; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool canIsolateNetwork() {
  gint status = -1;
  const char* argv[] = {"unshare", "-n", "true", nullptr};
  // False here means unshare could not be started at all; a start that is then refused shows in
  // the exit status below.
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    nullptr, &status, nullptr)) {
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

int bindLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::vector<int> freeLoopbackPorts(std::size_t count) {
  // Ports the kernel gives to bind(0) and to outgoing connections start here; below it, only a
  // program asking for a port by its number takes one.
  int ephemeralLow = 32768;
  {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    // A low end of 21001 still leaves 1001 candidates, 20000 to 21000; at 21000 or less the
    // default stays.
    if (range >> low && low > 21000) ephemeralLow = low;
  }
  constexpr int kLowest = 20000;
  std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  std::uniform_int_distribution<int> pick(kLowest, ephemeralLow - 1);
  std::vector<int> ports;
  std::vector<int> held;  // each chosen port stays bound until all are chosen
  // Duplicates and taken ports use up attempts too, so the limit ends the search when too few
  // ports are free.
  for (int attempt = 0; ports.size() < count && attempt < 1000; ++attempt) {
    const int port = pick(random);
    if (std::find(ports.begin(), ports.end(), port) != ports.end()) continue;
    const int fd = bindLoopback(port);
    if (fd >= 0) {
      ports.push_back(port);
      held.push_back(fd);
    }
  }
  // Closed before the count is checked, so the throw leaks no descriptor.
  for (int fd : held) close(fd);
  if (ports.size() < count) throw std::runtime_error("no free loopback ports below the ephemeral range");
  return ports;
}

int freeLoopbackPort() { return freeLoopbackPorts(1).front(); }

}  // namespace test_env
