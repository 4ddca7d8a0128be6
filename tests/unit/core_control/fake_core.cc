// A scriptable core program for the engine tests. It speaks the core's command line
// ("check -c FILE", "run -c FILE"); what it does is read from files in $FAKE_CORE_DIR:
//   check: "ok" (default), "fail <message>", "fail-once <message>" (only the first check of the
//          directory fails), "fail-if <text> <message>", "hang"
//   run:   "ok" (default), "exit <message>", "exit-blank" (fails with only blank lines on
//          standard error), "exit-orphan <message>" (fails, leaving a process of its own that
//          holds its output open; its PID goes to $FAKE_CORE_DIR/orphans), "cache-once" (first launch fails on its cache file, later ones run),
//          "ignore-int", "die-on-hup", "exec-on-term" (SIGTERM turns it into another program)
// Every check appends a line to $FAKE_CORE_DIR/checks and every launch "<pid>\n" to
// $FAKE_CORE_DIR/launches; a running core binds the mixed inbound's port and takes an exclusive
// lock on the cache file named in its configuration.
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_hup = 0;

void onStop(int) { g_stop = 1; }
// Becomes a program that is no core at all, under the same PID.
void onTermExec(int) { ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr)); }
void onHup(int) { g_hup = 1; }

std::string dir() {
  const char* d = std::getenv("FAKE_CORE_DIR");
  return d ? d : "/nonexistent";
}

std::string control(const std::string& name) {
  std::ifstream in(dir() + "/" + name);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "ok" : text;
}

int linesOf(const std::string& name) {
  std::ifstream in(dir() + "/" + name);
  int n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

int bindPort(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string command = argv[1];
  const std::string file = argv[3];
  if (command == "check") {
    const int previousChecks = linesOf("checks");
    std::ofstream(dir() + "/checks", std::ios::app) << file << "\n";
    std::string mode = control("check");
    if (mode.rfind("fail-once ", 0) == 0) {
      if (previousChecks > 0) return 0;
      mode = "fail " + mode.substr(10);
    }
    if (mode == "hang") {
      ::alarm(60);
      ::pause();
    }
    if (mode.rfind("fail-if ", 0) == 0) {
      // "fail-if <text> <message>": refuse only configurations holding text.
      std::string rest = mode.substr(8);
      auto space = rest.find(' ');
      std::ifstream in(file);
      std::string config((std::istreambuf_iterator<char>(in)), {});
      if (config.find(rest.substr(0, space)) != std::string::npos) {
        std::fprintf(stderr, "FATAL[0000] %s\n", rest.substr(space + 1).c_str());
        return 1;
      }
      return 0;
    }
    if (mode.rfind("fail ", 0) == 0) {
      std::fprintf(stderr, "\x1b[31mFATAL\x1b[0m[0000] %s\n\n", mode.substr(5).c_str());
      return 1;
    }
    return 0;
  }
  if (command != "run") return 2;
  const int previous = linesOf("launches");
  {
    std::ofstream log(dir() + "/launches", std::ios::app);
    log << ::getpid() << "\n";
  }
  std::string mode = control("run");
  if (mode.rfind("exit ", 0) == 0) {
    std::fprintf(stderr, "\x1b[36mINFO\x1b[0m[0000] starting\n%s\n  \n", mode.substr(5).c_str());
    return 1;
  }
  if (mode.rfind("exit-orphan ", 0) == 0) {
    const pid_t orphan = ::fork();
    if (orphan == 0) {
      ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::ofstream(dir() + "/orphans", std::ios::app) << orphan << "\n";
    std::fprintf(stderr, "%s\n", mode.substr(12).c_str());
    return 1;
  }
  if (mode == "exit-blank") {
    std::fprintf(stderr, "\n   \n\t\n");
    return 1;
  }
  if (mode == "cache-once" && previous == 0) {
    std::fprintf(stderr, "FATAL[0000] start service: initialize cache-file: timeout\n");
    return 1;
  }
  std::signal(SIGINT, mode == "ignore-int" ? SIG_IGN : onStop);
  std::signal(SIGTERM, mode == "ignore-int" ? SIG_IGN : mode == "exec-on-term" ? onTermExec : onStop);
  std::signal(SIGHUP, onHup);

  std::ifstream in(file);
  nlohmann::json config = nlohmann::json::parse(in, nullptr, false);
  int listener = -1;
  int cacheFd = -1;
  if (config.is_object()) {
    for (const auto& inbound : config.value("inbounds", nlohmann::json::array())) {
      if (inbound.value("type", "") == "mixed") listener = bindPort(inbound.value("listen_port", 0));
    }
    std::string path;
    auto experimental = config.find("experimental");
    if (experimental != config.end() && experimental->is_object()) {
      auto cache = experimental->find("cache_file");
      if (cache != experimental->end() && cache->is_object()) path = cache->value("path", "");
    }
    if (!path.empty()) {
      cacheFd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
      if (cacheFd >= 0 && ::flock(cacheFd, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "FATAL[0000] open cache.db: timeout\n");
        return 1;
      }
    }
  }
  std::fprintf(stderr, "INFO[0000] sing-box started (%.3fs)\n", 0.0);
  // Asleep until a signal comes; the alarm ends a core its test forgot after a minute. The
  // signals are let in only inside sigsuspend, so none is missed between the check and the wait.
  sigset_t blocked, waiting;
  sigemptyset(&blocked);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) sigaddset(&blocked, sig);
  sigprocmask(SIG_BLOCK, &blocked, &waiting);
  std::signal(SIGALRM, onStop);
  ::alarm(60);
  while (!g_stop) {
    sigsuspend(&waiting);
    if (g_hup) {
      g_hup = 0;
      if (control("run") == "die-on-hup") return 1;
    }
  }
  if (listener >= 0) ::close(listener);
  if (cacheFd >= 0) ::close(cacheFd);
  return 0;
}
