/*
 * Turns a proxy request into argument vectors for gsettings and kwriteconfig5; no tool is run
 * here. setCommands does not check its input, so the caller must first pass the kind and host
 * through validKind and validHost. kdeSession is meant to be asked by the caller too, as the
 * builders take KDE as a plain flag.
 */
#include "plugins/proxy_manager/proxy_commands.h"

#include <gio/gio.h>

#include <cstdlib>

namespace engine {

namespace {

Command gsettings(const std::string& schema, const std::string& key, const std::string& value) {
  return {"gsettings", "set", schema, key, value};
}

Command kwriteconfig(const std::string& key, const std::string& value) {
  return {"kwriteconfig5", "--file", "kioslaverc", "--group", "Proxy Settings", "--key", key, value};
}

bool asciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool validKind(const std::string& kind) { return kind == "http" || kind == "https" || kind == "socks"; }

bool validHost(const std::string& host) {
  // 253 and, below, 63 are the DNS length limits for a whole name and for one label.
  if (host.empty() || host.size() > 253) return false;
  size_t start = 0;
  // The test includes start == size so that a trailing dot is refused: for "a." the second round
  // starts at 2 and finds an empty label.
  while (start <= host.size()) {
    size_t end = host.find('.', start);
    if (end == std::string::npos) end = host.size();
    std::string label = host.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!asciiAlnum(c) && c != '-') return false;
    }
    start = end + 1;
  }
  return true;
}

std::vector<Command> setCommands(const std::string& kind, const std::string& host, int port, bool kde) {
  const std::string portText = std::to_string(port);
  std::vector<Command> commands{
      gsettings("org.gnome.system.proxy", "mode", "manual"),
      gsettings("org.gnome.system.proxy." + kind, "host", host),
      gsettings("org.gnome.system.proxy." + kind, "port", portText),
  };
  if (kde) {
    commands.push_back(kwriteconfig("ProxyType", "1"));
    // KDE's readers take the scheme as the proxy's own protocol: an https:// entry would have
    // them open TLS to our plain HTTP port, so the https entry names it as http, as KDE's own
    // proxy dialog writes it.
    const std::string scheme = kind == "https" ? "http" : kind;
    commands.push_back(kwriteconfig(kind + "Proxy", scheme + "://" + host + ":" + portText));
  }
  return commands;
}

std::vector<Command> cleanCommands(bool gnome, bool kde) {
  std::vector<Command> commands;
  // Only the mode changes; a host and port written earlier stay in the settings.
  if (gnome) commands.push_back(gsettings("org.gnome.system.proxy", "mode", "none"));
  if (kde) commands.push_back(kwriteconfig("ProxyType", "0"));
  return commands;
}

bool kdeSession() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return desktop && std::string(desktop) == "KDE";
}

}  // namespace engine
