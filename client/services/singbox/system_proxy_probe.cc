/*
 * Turns what gsettings and kreadconfig5 print into a SystemProxyState and decides from such a
 * state whether the desktop proxy is to be switched off. Both readers run their commands through
 * readerOutput, which turns a failed run into none, and pass the text to a parser that does no
 * I/O. The parsers keep a port only when its entry names a loopback host, so a proxy on another
 * machine leaves the state enabled with no ports. Keep none apart from a disabled state:
 * shouldClearSystemProxy answers differently for the two.
 */
#include "client/services/singbox/system_proxy_probe.h"

#include "client/services/singbox/text_forms.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "client/services/app_logger.h"
#include "platform/process/process.h"

namespace client {
namespace {

// Both ends belong to the range, so it spans 20 ports; it counts only when shouldClearSystemProxy
// is called with legacy set.
constexpr int kLegacyFirst = 12450;
constexpr int kLegacyLast = 12469;

std::optional<std::string> lookup(const std::string& text, const std::string& schema,
                                  const std::string& key) {
  // The space after each part makes the match exact: without it, "org.gnome.system.proxy" would
  // also match the lines of "org.gnome.system.proxy.http".
  const std::string prefix = schema + " " + key + " ";
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string value(trimText(std::string_view(line).substr(prefix.size())));
    // gsettings puts texts in single quotes, so 'manual' becomes manual here; numbers have none
    // and pass unchanged.
    value.erase(std::remove(value.begin(), value.end(), '\''), value.end());
    return value;
  }
  return std::nullopt;
}

std::optional<int> parseWholeNumber(const std::string& s) {
  int value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars stops quietly at the first character that does not fit, so the end is compared too:
  // "8080x" gives none, as do an empty text and an overflow. A negative number passes, which is
  // why callers test for at least 1.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool isLoopbackHost(std::string host) {
  host = asciiLower(trimText(host));
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
}

// gsettings prints Latin-1 for us; every byte becomes the code point of the same value.
std::string latin1ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Two bytes carry the upper two and the lower six bits: 0xE9 becomes 0xC3 0xA9. The result
      // is therefore valid UTF-8 whatever the input bytes were.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// "http://127.0.0.1:12450", "http://127.0.0.1 12450" (KDE's own dialog), "[::1]:12450", with or
// without a scheme or a trailing slash: the host and port, when there is a port.
std::optional<std::pair<std::string, int>> kdeHostPort(const std::string& entry) {
  std::string rest(trimText(entry));
  if (auto scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
  if (auto slash = rest.find('/'); slash != std::string::npos) rest.resize(slash);
  std::size_t split = rest.rfind(' ');
  if (split == std::string::npos) {
    if (!rest.empty() && rest.front() == '[') {
      // An IPv6 address has colons of its own, so the port's colon must directly follow the
      // bracket: "[::1]:12450" closes at 4, splits at 5 and gives "[::1]" and 12450, while a bare
      // "[::1]" gives none.
      std::size_t close = rest.find(']');
      if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
      split = close + 1;
    } else {
      split = rest.rfind(':');
    }
  }
  if (split == std::string::npos) return std::nullopt;
  auto port = parseWholeNumber(std::string(trimText(std::string_view(rest).substr(split + 1))));
  if (!port) return std::nullopt;
  return std::make_pair(rest.substr(0, split), *port);
}

// A reader's output, or none when it could not run, timed out or exited non-zero.
async::Task<std::optional<std::string>> readerOutput(std::vector<std::string> argv, std::chrono::milliseconds limit) {
  proc::RunOptions options;
  options.warn = logProcessWarning;
  options.timeout = limit;
  try {
    proc::RunResult result = co_await proc::run(argv, options);
    // Output from a run that was cut short or failed may be partial, so it is dropped rather than
    // parsed.
    if (result.timedOut || result.exitCode != 0) co_return std::nullopt;
    co_return std::move(result.out);
  } catch (const async::Cancelled&) {
    // Cancellation has to travel on; caught below, it would look like a failed read and the
    // cancelled task would carry on.
    throw;
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace

// The set yields the ports in ascending order without duplicates; an enabled proxy with no local
// port prints empty braces.
std::string SystemProxyState::text() const {
  if (!enabled) return "未开启";
  std::string out = "开启，本机端口 {";
  bool first = true;
  for (int port : localPorts) {
    if (!first) out += ", ";
    out += std::to_string(port);
    first = false;
  }
  return out + "}";
}

SystemProxyState parseGsettingsProxy(const std::string& output) {
  SystemProxyState state;
  // A missing mode line gives none, which also differs from "manual", so it reads as disabled.
  // Hosts and ports that remain stored under another mode are ignored.
  if (lookup(output, "org.gnome.system.proxy", "mode") != std::optional<std::string>("manual")) {
    return state;
  }
  state.enabled = true;
  for (const char* kind : {"http", "https", "socks"}) {
    const std::string schema = std::string("org.gnome.system.proxy.") + kind;
    auto portText = lookup(output, schema, "port");
    auto port = portText ? parseWholeNumber(*portText) : std::nullopt;
    // An entry without a usable port is skipped alone; the other kinds still count, and the proxy
    // stays enabled.
    if (!port || *port < 1) continue;
    if (isLoopbackHost(lookup(output, schema, "host").value_or(""))) state.localPorts.insert(*port);
  }
  return state;
}

SystemProxyState parseKdeProxy(const KdeProxyEntries& entries) {
  SystemProxyState state;
  // Command output ends with a line break, so the value is trimmed before the comparison.
  if (trimText(entries.proxyType) != "1") return state;
  state.enabled = true;
  for (const std::string* entry : {&entries.http, &entries.https, &entries.socks}) {
    auto hostPort = kdeHostPort(*entry);
    if (hostPort && hostPort->second >= 1 && isLoopbackHost(hostPort->first)) state.localPorts.insert(hostPort->second);
  }
  return state;
}

bool kdeDesktop() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return desktop && std::string(desktop) == "KDE";
}

// An unknown state is cleared only if we have ports of our own, and a disabled one never.
// Otherwise a single shared port is enough, even if other entries point elsewhere. With no ports
// of ours, local port 12450 is cleared only when legacy is set, and 12470 not even then.
bool shouldClearSystemProxy(const std::optional<SystemProxyState>& state, const std::set<int>& ours,
                            bool legacy) {
  if (!state) return !ours.empty();
  if (!state->enabled) return false;
  for (int port : state->localPorts) {
    if (ours.count(port)) return true;
  }
  if (!legacy) return false;
  return std::any_of(state->localPorts.begin(), state->localPorts.end(),
                     [](int p) { return p >= kLegacyFirst && p <= kLegacyLast; });
}

async::Task<std::optional<SystemProxyState>> readSystemProxy(std::chrono::milliseconds limit) {
  std::vector<std::string> argv{"gsettings", "list-recursively", "org.gnome.system.proxy"};
  std::optional<std::string> out = co_await readerOutput(std::move(argv), limit);
  if (!out) co_return std::nullopt;
  // The bytes are converted before parsing, so the parser gets valid UTF-8 even when a setting
  // holds other bytes.
  co_return parseGsettingsProxy(latin1ToUtf8(*out));
}

async::Task<std::optional<SystemProxyState>> readKdeProxy(std::chrono::milliseconds limit) {
  KdeProxyEntries entries;
  const std::vector<std::pair<const char*, std::string*>> keys{{"ProxyType", &entries.proxyType},
                                                               {"httpProxy", &entries.http},
                                                               {"httpsProxy", &entries.https},
                                                               {"socksProxy", &entries.socks}};
  // The keys are read one after another, each with the full limit, so the whole call can take
  // about four times as long. The first failure ends it, so no state is built from half the
  // settings.
  for (const auto& [key, value] : keys) {
    std::vector<std::string> argv{"kreadconfig5", "--file", "kioslaverc", "--group", "Proxy Settings", "--key", key};
    std::optional<std::string> out = co_await readerOutput(std::move(argv), limit);
    if (!out) co_return std::nullopt;
    *value = std::move(*out);
  }
  co_return parseKdeProxy(entries);
}

}  // namespace client
