#include "client/services/singbox/tun_grant.h"

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app_info/app_info.h"
#include "client/services/app_logger.h"

namespace client::tun_grant {
namespace {

// Run as root by the prompt, with the paths and the digest as its arguments, never as part of
// its text. The digest is checked on the copy, in a folder nobody else can write, so what gets
// the capabilities is what was checked; the copy is moved into place only once it holds them.
constexpr const char* kGrantScript =
    "set -eu\n"
    "PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
    "setcap=$1 src=$2 dir=$3 want=$4\n"
    "umask 022\n"
    "uid=$(id -u)\n"
    "[ -d \"$dir\" ] || mkdir -p -m 0755 \"$dir\"\n"
    "if [ -L \"$dir\" ] || [ \"$(stat -c %u \"$dir\")\" != \"$uid\" ]; then\n"
    "  echo 'the privileged folder belongs to somebody else' >&2; exit 3\n"
    "fi\n"
    // Whoever may rename an entry of a folder above could put a folder of their own in its place.
    "p=$dir\n"
    "while [ \"$p\" != / ]; do\n"
    "  p=$(dirname \"$p\")\n"
    "  set -- $(stat -L -c '%u %a' \"$p\")\n"
    "  mode=0$2\n"
    "  if { [ \"$1\" != 0 ] && [ \"$1\" != \"$uid\" ]; } ||\n"
    "     { [ $((mode & 022)) -ne 0 ] && [ $((mode & 01000)) -eq 0 ]; }; then\n"
    "    echo 'a folder above the privileged one is writable by others' >&2; exit 3\n"
    "  fi\n"
    "done\n"
    "chmod 0755 \"$dir\"\n"
    "tmp=$(mktemp \"$dir/.core.XXXXXX\")\n"
    "trap 'rm -f \"$tmp\"' EXIT\n"
    "cat < \"$src\" > \"$tmp\"\n"
    "chmod 0755 \"$tmp\"\n"
    "got=$(sha256sum < \"$tmp\")\n"
    "if [ \"${got%% *}\" != \"$want\" ]; then\n"
    "  echo 'the copy differs from the bundled core program' >&2; exit 4\n"
    "fi\n"
    "\"$setcap\" cap_net_admin,cap_net_bind_service,cap_dac_read_search+ep \"$tmp\"\n"
    "mv -f \"$tmp\" \"$dir/core\"\n"
    "trap - EXIT\n";

// The third argument is the reason, for the prompt to show; the script never reads it.
constexpr const char* kRevokeScript =
    "set -eu\n"
    "PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
    "setcap=$1 core=$2\n"
    "[ -e \"$core\" ] || [ -L \"$core\" ] || exit 0\n"
    "\"$setcap\" -r \"$core\" 2>/dev/null || true\n"
    "rm -f \"$core\"\n";

// Root runs setcap: it is named by absolute path so that no PATH chooses another.
std::string setcapPath() {
  for (const char* candidate : {"/usr/sbin/setcap", "/sbin/setcap", "/usr/bin/setcap"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return "/usr/sbin/setcap";
}

async::Task<proc::RunResult> prompt(std::vector<std::string> argv) {
  proc::RunOptions options;
  options.warn = logProcessWarning;
  options.timeout = std::chrono::hours(24);  // the user answers the prompt in their own time
  co_return co_await proc::run(std::move(argv), options);
}

}  // namespace

std::string privilegedDir() {
  const auto& section = app_info::section("enhanced_mode");
  if (auto it = section.find("privileged_dir"); it != section.end() && it->is_string() && !it->get<std::string>().empty()) {
    return it->get<std::string>();
  }
  return "/var/lib/" + app_info::applicationId();
}

std::string privilegedCore(const std::string& dir) { return dir + "/core"; }

bool standing(const std::string& dir) {
  struct stat info {};
  return ::lstat(privilegedCore(dir).c_str(), &info) == 0;
}

async::Task<proc::RunResult> grant(std::string source, std::string dir, std::string digest) {
  std::vector<std::string> argv{"pkexec", "/bin/sh", "-c", kGrantScript, "sh", setcapPath(), source, dir, digest};
  co_return co_await prompt(std::move(argv));
}

async::Task<proc::RunResult> revoke(std::string dir, std::string why) {
  std::vector<std::string> argv{"pkexec", "/bin/sh", "-c", kRevokeScript, "sh", setcapPath(), privilegedCore(dir), why};
  co_return co_await prompt(std::move(argv));
}

}  // namespace client::tun_grant
