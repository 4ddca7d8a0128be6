/*
 * Turns raw text into candidate route addresses and judges single addresses, keeping no state
 * between calls. Reading and judging are separate: the list readers keep every non-empty piece,
 * whatever its form, so a piece still has to pass isUsableRoute before it serves as a route.
 * Addresses are compared as plain text once normalizeUrl has been applied to both sides, which is
 * why a build list that _splitList only trimmed still matches.
 */
#include "client/services/route_list.h"

#include <gio/gio.h>
#include <glib.h>

#include "client/services/crypto_helper.h"
#include "client/services/singbox/text_forms.h"
#include "platform/glib/handles.h"
#include "platform/json/bounded_json.h"
#include <nlohmann/json.hpp>

namespace client {
namespace {

std::string trimmed(std::string_view text) { return std::string(trimText(text)); }


bool isSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// `"a" "b"` (a record split into several strings, as resolvers print them) → `ab`; none when
// the text is not at least two quoted strings.
std::optional<std::string> joinQuotedStrings(const std::string& text) {
  std::string joined;
  int strings = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (isSpaceByte(text[i])) {
      ++i;
      continue;
    }
    if (text[i] != '"') return std::nullopt;
    ++i;
    bool closed = false;
    while (i < text.size()) {
      const char c = text[i++];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\' && i < text.size()) {
        // A backslash and three digits stand for one byte in decimal: \065 gives 0 + 60 + 5 = 65,
        // the letter A. Before any other character the backslash is dropped and that character
        // kept, so \" adds a quote without closing the string.
        if (i + 2 < text.size() && g_ascii_isdigit(text[i]) && g_ascii_isdigit(text[i + 1]) &&
            g_ascii_isdigit(text[i + 2])) {
          const int code = (text[i] - '0') * 100 + (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
          if (code > 255) return std::nullopt;
          joined += static_cast<char>(code);
          i += 3;
        } else {
          joined += text[i++];
        }
        continue;
      }
      joined += c;
    }
    if (!closed) return std::nullopt;
    ++strings;
    // Strings must be set apart by white space: "a""b" gives none.
    if (i < text.size() && !isSpaceByte(text[i])) return std::nullopt;
  }
  if (strings < 2) return std::nullopt;
  return joined;
}

}  // namespace

std::string _txtDataText(const std::string& data) {
  std::string text = trimmed(data);
  // A single quoted string is not joined but falls to the loop below, which strips outer quotes
  // and leaves backslashes as they are.
  if (auto joined = joinQuotedStrings(text)) return trimmed(*joined);
  while (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return trimmed(text);
}

std::string normalizeUrl(const std::string& url) {
  std::string text = trimmed(url);
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::vector<std::string> _splitList(const std::optional<std::string>& value) {
  std::vector<std::string> pieces;
  if (!value) return pieces;
  size_t start = 0;
  // The bound includes the size so that "a," ends on one last empty piece, which is dropped;
  // without a further comma, start becomes size + 1 and the loop stops.
  while (start <= value->size()) {
    size_t comma = value->find(',', start);
    if (comma == std::string::npos) comma = value->size();
    std::string piece = trimmed(value->substr(start, comma - start));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    start = comma + 1;
  }
  return pieces;
}

std::vector<std::string> _parseUrlList(const std::string& raw) {
  std::vector<std::string> urls;
  const std::string text = trimmed(raw);
  if (text.empty()) return urls;
  const auto decoded = bounded_json::parse(text);
  // An array is final even when it yields nothing. Any other JSON value is split like plain text.
  if (decoded.is_array()) {
    for (const auto& element : decoded) {
      // Skipped first because get<std::string>() throws on other types.
      if (!element.is_string()) continue;
      std::string url = trimmed(element.get<std::string>());
      if (!url.empty()) urls.push_back(normalizeUrl(url));
    }
    return urls;
  }
  size_t start = 0;
  while (start < text.size()) {
    // A CR LF pair leaves an empty piece between its two characters, dropped below.
    const size_t end = text.find_first_of(",\r\n", start);
    std::string piece = trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!piece.empty()) urls.push_back(normalizeUrl(piece));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return urls;
}

bool isUsableRoute(const std::string& url) {
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool ok = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                  host && *host && !g_uri_get_userinfo(parsed);
  // scheme and host point into parsed, so the verdict is worked out before this release.
  g_uri_unref(parsed);
  return ok;
}

std::optional<std::string> _vouchedRouteText(const std::string& text, const std::string& secret) {
  if (secret.empty()) return text;
  try {
    return CryptoHelper::decrypt(text, secret);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool routeTakesCredentials(const std::string& base, const std::vector<std::string>& buildRoutes) {
  const std::string route = normalizeUrl(base);
  for (const auto& own : buildRoutes) {
    // Blank entries are skipped because they would normalise to empty text and match an empty
    // base. Letter case counts here, unlike in the scheme and host checks below.
    if (!trimText(own).empty() && normalizeUrl(own) == route) return true;
  }
  GUri* parsed = g_uri_parse(route.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const std::string host = g_uri_get_host(parsed) ? asciiLower(g_uri_get_host(parsed)) : std::string();
  const bool secure = scheme && g_ascii_strcasecmp(scheme, "https") == 0;
  const bool plain = scheme && g_ascii_strcasecmp(scheme, "http") == 0;
  g_uri_unref(parsed);
  if (secure) return true;
  if (!plain) return false;
  if (host == "localhost") return true;
  // This reads only numeric addresses and looks up no names, so over plain http a name other than
  // localhost is refused even if it resolves to loopback.
  auto address = glib::adopt(g_inet_address_new_from_string(host.c_str()));
  return address && g_inet_address_get_is_loopback(address.get());
  return false;
}

std::string routeHost(const std::string& url) {
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return "(not a URL)";
  const char* host = g_uri_get_host(parsed);
  // Copied before the release below frees the host. The bracketed texts are for display and can't
  // be used as hosts.
  std::string text = host && *host ? host : "(no host)";
  g_uri_unref(parsed);
  return text;
}

}  // namespace client
