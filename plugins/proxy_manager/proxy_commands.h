#pragma once
// The desktop proxy as tool invocations: GNOME through gsettings, and on KDE also its kioslaverc
// through kwriteconfig5. Inputs are checked before any command is built, so nothing from a
// caller can reach a tool except a known kind, a plain host name or address, and a port number.
#include <optional>
#include <string>
#include <vector>

namespace engine {

using Command = std::vector<std::string>;

// "http", "https" or "socks".
bool validKind(const std::string& kind);
// A dotted IPv4 address or a DNS name of letters, digits, dots and hyphens.
bool validHost(const std::string& host);

// The commands that point the desktop's proxy of this kind at host:port in manual mode.
std::vector<Command> setCommands(const std::string& kind, const std::string& host, int port, bool kde);
// The commands that switch the proxy off in GNOME's settings, in KDE's, or in both.
std::vector<Command> cleanCommands(bool gnome, bool kde);

// Whether the KDE settings are written too: the session says it is exactly "KDE".
bool kdeSession();

}  // namespace engine
