/*
 * Turns asset names into checked file paths and reads the files whole. A name is first checked as
 * text, then resolved on disk and compared with the resolved assets directory; reading opens only
 * the path that comes out of this. Nothing is cached, so each request looks the directory up
 * again.
 */
#include "platform/assets/assets.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace assets {
namespace {

namespace fs = std::filesystem;

std::string canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string executableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

// Asks the dynamic loader which loaded object holds this function's own address, then takes that
// object's directory.
std::string moduleDir() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&moduleDir), &info) || !info.dli_fname) return {};
  return fs::path(canonical(info.dli_fname)).parent_path().string();
}

bool safeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
  std::stringstream parts(name);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  // getline yields no empty last part for "fonts/", so the loop misses a trailing slash.
  return name.back() != '/';
}

}  // namespace

std::string assetsDir() {
  const char* env = std::getenv("CLIENT_ASSETS_DIR");
  if (env && *env) return env;
  std::error_code ec;
  for (const std::string& base : {executableDir(), moduleDir() + "/.."}) {
    // A failed moduleDir() leaves just "/..", which would otherwise lead to /assets at the
    // filesystem root.
    if (base.empty() || base == "/..") continue;
    fs::path dir = fs::path(base) / "assets";
    if (fs::is_directory(dir, ec)) return fs::weakly_canonical(dir, ec).string();
  }
  return executableDir() + "/assets";
}

std::optional<std::string> pathOf(const std::string& requested) {
  std::string name = requested.rfind("assets/", 0) == 0 ? requested.substr(7) : requested;
  if (!safeName(name)) return std::nullopt;
  const std::string root = canonical(assetsDir());
  if (root.empty()) return std::nullopt;
  // realpath also fails for a missing file, giving an empty string. The slash in the prefix test
  // keeps /app/assets2/x from matching root /app/assets.
  const std::string full = canonical(root + "/" + name);
  // A link inside the bundle must not lead out of it.
  if (full.empty() || full.rfind(root + "/", 0) != 0) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(full, ec)) return std::nullopt;
  return full;
}

std::optional<std::string> read(const std::string& name) {
  std::optional<std::string> path = pathOf(name);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace assets
