#include "support/env/test_env.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gio/gio.h>
#include <glib.h>

namespace test_env {
namespace {
std::string g_root;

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
  std::string wanted = locale && *locale ? locale : "C.UTF-8";
  setenv("LC_ALL", wanted.c_str(), 1);
  if (!std::setlocale(LC_ALL, wanted.c_str())) {
    throw std::runtime_error("test locale not available: " + wanted);
  }

  char pattern[] = "/tmp/client-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make the test directory");
  g_root = pattern;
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
  static int counter = 0;
  std::string path = g_root + "/t" + std::to_string(++counter) + "-" + name;
  std::filesystem::create_directories(path);
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool canIsolateNetwork() {
  gint status = -1;
  const char* argv[] = {"unshare", "-n", "true", nullptr};
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    nullptr, &status, nullptr)) {
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

int freeLoopbackPort() {
  constexpr int kFallback = 23456;
  g_autoptr(GSocket) socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  g_autoptr(GSocketAddress) any = g_inet_socket_address_new(loopback, 0);
  if (!socket || !g_socket_bind(socket, any, TRUE, nullptr)) return kFallback;
  g_autoptr(GSocketAddress) bound = g_socket_get_local_address(socket, nullptr);
  const int port = bound ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)) : 0;
  g_socket_close(socket, nullptr);
  return port < 1024 ? kFallback : port;
}

}  // namespace test_env
