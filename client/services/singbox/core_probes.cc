/*
 * Answers small questions about processes, ports and locks by asking the system directly or by
 * parsing the output of commands. The parsers work on text alone and skip lines they cannot use.
 * The probes open what they need, close it before returning and turn failures into a plain answer
 * such as false, 0 or an empty list, so callers need no error handling.
 */
#include "client/services/singbox/core_probes.h"

#include "client/services/singbox/text_forms.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace client::core_probes {
namespace {

// Text that ends in a line break gives a last empty line, and empty text gives one empty line; the
// callers skip both.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    auto nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::optional<int> wholeNumber(const std::string& s) {
  if (s.empty()) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be used up: "12a" stops at the "a" and is refused, as is a number too
  // large for int.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string regexEscape(const std::string& text) {
  static const std::string special = ".*+?^${}()|[]\\";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Escaping matters because a pattern must match the text literally: "a.b" becomes "a\.b" and
    // no longer matches "axb".
    if (special.find(c) != std::string::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::vector<int> parsePids(const std::string& output) {
  std::vector<int> pids;
  for (const auto& line : splitLines(output)) {
    if (auto pid = wholeNumber(std::string(trimText(line)))) pids.push_back(*pid);
  }
  return pids;
}

std::vector<int> parseLivePids(const std::string& output) {
  std::vector<int> pids;
  for (const auto& line : splitLines(output)) {
    const std::string text(trimText(line));
    const auto gap = text.find_first_of(" \t");
    // With no gap, substr takes the whole line, so a line holding only a PID is still read.
    const auto pid = wholeNumber(text.substr(0, gap));
    if (!pid) continue;
    const std::string state(gap == std::string::npos ? "" : trimText(text.substr(gap)));
    // Only the first letter is the state; flags may follow. "412 Ss+" is kept, "413 Z+" is
    // dropped, and a PID without a state counts as alive.
    if (!state.empty() && (state[0] == 'Z' || state[0] == 'X')) continue;
    pids.push_back(*pid);
  }
  return pids;
}

std::string stripAnsi(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == ';')) ++j;
      if (j < text.size() && text[j] == 'm') {
        // Stands on the "m", and the loop's own step moves past it, so ESC[31mERR becomes ERR.
        // Sequences with another ending are copied unchanged.
        i = j;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> lastLine(const std::string& text) {
  std::optional<std::string> last;
  // Colours go first, since a line made up only of colour codes must count as blank.
  for (const auto& line : splitLines(stripAnsi(text))) {
    std::string t(trimText(line));
    if (!t.empty()) last = t;
  }
  return last;
}

bool isPortFree(int port) {
  // Port 0 must be refused here: bind would take it as a request for any free port and succeed.
  if (port < 1 || port > 65535) return false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // As the core binds its listeners: connections of an earlier core still in TIME_WAIT do not
  // keep it from the port, so they must not make the port look taken either.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Listening is tried too, because with SO_REUSEADDR a bind alone can succeed where listening on
  // the port fails.
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

int findFreePort(int start) {
  // A start of 7000 tries 7000 to 7019. If none is free the answer is start again, so the result
  // does not prove that a port is free.
  for (int port = start; port < start + 20; ++port) {
    if (isPortFree(port)) return port;
  }
  return start;
}

bool isCacheFileLocked(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool locked = false;
  // The lock belongs to this fresh opening of the file, so it also conflicts with one this process
  // holds through another descriptor. LOCK_NB makes the call answer at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
  } else {
    // Other errors say nothing about a holder. errno is read before close, which may change it.
    locked = errno == EWOULDBLOCK;
  }
  ::close(fd);
  return locked;
}

std::vector<int> procHoldersOf(const std::string& path, const std::string& procRoot) {
  namespace fs = std::filesystem;
  std::vector<int> pids;
  const int self = static_cast<int>(::getpid());
  // Processes come and go while we look: one that ends mid-listing makes its directory fail to
  // read, which only means it holds nothing any more. Iterating with error codes keeps that from
  // ending the whole scan.
  std::error_code ec;
  fs::directory_iterator proc(procRoot, ec);
  for (; !ec && proc != fs::directory_iterator(); proc.increment(ec)) {
    auto pid = wholeNumber(proc->path().filename().string());
    // Entries of /proc that are not processes have names that are not numbers.
    if (!pid || *pid == self) continue;
    std::error_code fdErr;
    fs::directory_iterator fds(proc->path() / "fd", fdErr);
    for (; !fdErr && fds != fs::directory_iterator(); fds.increment(fdErr)) {
      std::error_code linkErr;
      auto target = fs::read_symlink(fds->path(), linkErr);
      // The link's text is compared as it stands, so path must be absolute and free of symbolic
      // links.
      if (!linkErr && target.string() == path) {
        pids.push_back(*pid);
        // One match is enough; stopping here lists each process once, however often it has the
        // file open.
        break;
      }
    }
  }
  return pids;
}

}  // namespace client::core_probes

namespace client::core_probes {

int parentOf(int pid, const std::string& procRoot) {
  std::FILE* f = std::fopen((procRoot + "/" + std::to_string(pid) + "/stat").c_str(), "rb");
  if (!f) return 0;
  char buffer[1024];
  // One byte is left free for the closing zero that strrchr and sscanf need.
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = '\0';
  // "pid (name) state ppid ...": the name may hold blanks and parentheses, so read after its last ")".
  const char* close = std::strrchr(buffer, ')');
  int parent = 0;
  char state = 0;
  // Given "42 (a) b) S 7", reading starts after the second parenthesis and finds state S and
  // parent 7.
  if (!close || std::sscanf(close + 1, " %c %d", &state, &parent) != 2) return 0;
  return parent;
}

bool isAnotherCopyOfUs(int pid, const std::string& procRoot) {
  namespace fs = std::filesystem;
  // Also turns away 0, the failure answer of parentOf, so its result can be passed straight in.
  if (pid <= 1 || pid == static_cast<int>(::getpid())) return false;
  std::error_code ec;
  const fs::path theirs = fs::read_symlink(procRoot + "/" + std::to_string(pid) + "/exe", ec);
  if (ec) return false;
  // Our own link is read from the real /proc whatever procRoot is. The paths are compared, not the
  // contents, so the same program installed elsewhere does not match.
  const fs::path ours = fs::read_symlink("/proc/self/exe", ec);
  return !ec && theirs == ours;
}

}  // namespace client::core_probes
