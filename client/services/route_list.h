#pragma once
// Reading route candidates out of what the network hands us: candidate lists, DNS TXT data and
// the build's own lists. Pure functions; everything here takes any text.
#include <optional>
#include <string>
#include <vector>

namespace client {

// Trimmed, without trailing slashes.
std::string normalizeUrl(const std::string& url);
// The URLs of a candidate list: a JSON array of texts, or texts split at commas and line breaks.
std::vector<std::string> _parseUrlList(const std::string& text);
// A build list separated by commas, trimmed, without empty pieces.
std::vector<std::string> _splitList(const std::optional<std::string>& value);
// The URL text of a DNS TXT answer's "data": quoted strings joined, outer quotes removed.
std::string _txtDataText(const std::string& data);
// Whether a candidate may become the route: an absolute http(s) URL with a host and no user
// info. Anything else out of a list or a TXT record is dropped.
bool isUsableRoute(const std::string& url);
// The host of a route, the only part of it that log lines name.
std::string routeHost(const std::string& url);
// A candidate list or TXT text as the build vouches for it. With a secret, whoever can place a
// list or a record, or alter a plain-http download, would otherwise choose the route: only a
// text that decrypts with the secret counts, anything else gives none. Without a secret the
// text is taken as it is.
std::optional<std::string> _vouchedRouteText(const std::string& text, const std::string& secret);
// Whether a route may be sent the token and passwords: HTTPS, a loopback host, or one of the
// build's own addresses (which the operator chose, whatever their scheme). A plain-http route
// that discovery found elsewhere would carry them in clear to whoever is on the way.
bool routeTakesCredentials(const std::string& base, const std::vector<std::string>& buildRoutes);

}  // namespace client
