#include "client/services/singbox/protocols/lenient_uri.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "client/services/singbox/text_forms.h"

namespace client {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool validIpv6(std::string_view text) {
  if (text.empty() || text.size() > 45) return false;
  char buf[46];
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  unsigned char out[16];
  return inet_pton(AF_INET6, buf, out) == 1;
}

// Characters that end or split an authority and so cannot stand in a registered host name;
// controls and blanks are refused too.
bool forbiddenInHost(unsigned char c) {
  switch (c) {
    case '/': case '?': case '#': case '[': case ']': case '@': case '\\': case '<': case '>':
    case '"': case '^': case '`': case '{': case '|': case '}':
      return true;
    default:
      return c <= 0x20 || c == 0x7F;
  }
}

}  // namespace

std::optional<LenientUri> LenientUri::parse(std::string_view link) {
  if (!isValidUtf8(link)) return std::nullopt;
  auto sep = link.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  std::string_view rest = link.substr(sep + 3);

  LenientUri uri;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    uri.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    uri.query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  std::string_view authority = rest;
  if (auto slash = rest.find('/'); slash != std::string_view::npos) {
    authority = rest.substr(0, slash);
    uri.path = rest.substr(slash);
  }

  std::string_view hostPort = authority;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    uri.userInfo = authority.substr(0, at);
    hostPort = authority.substr(at + 1);
  }

  std::string_view portText;
  bool hasPortSeparator = false;
  if (!hostPort.empty() && hostPort[0] == '[') {
    auto close = hostPort.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    auto literal = hostPort.substr(1, close - 1);
    if (!validIpv6(literal)) return std::nullopt;
    uri.host = literal;
    auto after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      hasPortSeparator = true;
      portText = after.substr(1);
    }
  } else {
    auto colon = hostPort.rfind(':');
    std::string_view host = hostPort;
    if (colon != std::string_view::npos) {
      host = hostPort.substr(0, colon);
      hasPortSeparator = true;
      portText = hostPort.substr(colon + 1);
    }
    for (char c : host) {
      if (forbiddenInHost(static_cast<unsigned char>(c)) || c == ':') return std::nullopt;
    }
    uri.host = host;
  }

  if (hasPortSeparator && !portText.empty()) {
    if (portText.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + (c - '0');
    }
    // Port 0 and ports above 65535 would reach the configuration and make the core refuse it.
    if (port < 1 || port > 65535) return std::nullopt;
    uri.port = port;
  }
  return uri;
}

std::optional<std::string> LenientUri::decode(std::string_view text, Escapes escapes,
                                              bool plusIsSpace) {
  // A plain scan: find_first_of asks memchr about its set at every byte.
  auto special = [plusIsSpace](char c) { return c == '%' || (c == '+' && plusIsSpace); };
  const auto first = static_cast<std::size_t>(std::find_if(text.begin(), text.end(), special) - text.begin());
  // Nothing to decode: the same bytes, so as valid as the text (checked once with its link).
  if (first == text.size()) {
    if (!isValidUtf8(text)) return std::nullopt;
    return std::optional<std::string>(std::in_place, text);
  }
  // Room for exactly the decoded bytes: a short name written with escapes (flags, CJK) then
  // fits the text's own small buffer rather than a heap block the size of its escapes.
  std::size_t size = text.size();
  for (std::size_t i = first; i + 2 < text.size(); ++i) {
    if (text[i] == '%' && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      size -= 2;
      i += 2;
    }
  }
  std::string out;
  out.reserve(size);
  out.append(text.substr(0, first));
  bool unescaped = false;
  for (std::size_t i = first; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      int hi = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
      int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        unescaped = true;
        i += 2;
        continue;
      }
      if (escapes == Escapes::strict) return std::nullopt;
      out.push_back('%');
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  // Blanks for "+" and kept "%" signs change nothing about validity; decoded bytes may.
  if (unescaped ? !isValidUtf8(out) : !isValidUtf8(text)) return std::nullopt;
  return out;
}

const std::string* QueryParameters::find(std::string_view name) const {
  for (const auto& [key, value] : _pairs) {
    if (sameShortText(key, name)) return &value;
  }
  return nullptr;
}

std::string* QueryParameters::find(std::string_view name) {
  return const_cast<std::string*>(std::as_const(*this).find(name));
}

void QueryParameters::reserve(std::size_t count) { _pairs.reserve(count); }

void QueryParameters::set(std::string&& name, std::string&& value) {
  if (auto* known = find(name)) {
    *known = std::move(value);
  } else {
    _pairs.emplace_back(std::move(name), std::move(value));
  }
}

std::optional<QueryParameters> LenientUri::queryParameters(std::string_view query, Escapes escapes) {
  QueryParameters params;
  // Counted with memchr, a call per piece rather than a step per byte.
  std::size_t pieces = 1;
  for (auto amp = query.find('&'); amp != std::string_view::npos; amp = query.find('&', amp + 1)) ++pieces;
  params.reserve(pieces);
  while (true) {
    auto amp = query.find('&');
    auto piece = query.substr(0, amp);
    if (!piece.empty()) {
      auto eq = piece.find('=');
      auto name = decode(piece.substr(0, eq), escapes, true);
      if (!name) return std::nullopt;
      std::string value;
      if (eq != std::string_view::npos) {
        auto decoded = decode(piece.substr(eq + 1), escapes, true);
        if (!decoded) return std::nullopt;
        value = std::move(*decoded);
      }
      if (!name->empty()) params.set(std::move(*name), std::move(value));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return params;
}

}  // namespace client
