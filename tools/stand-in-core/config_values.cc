/*
 * Judges configuration values handed over as text and keeps no state that changes between calls.
 * Whole numbers in ports, prefixes and ranges go through parseNumber, addresses through GLib, and
 * key material through base64Length, which works out the decoded size without decoding. An empty
 * optional has two meanings: from parseDuration and parseHostPort it says the text was refused,
 * from regexError and shadowsocksKeyProblem that nothing is wrong.
 */
#include "tools/stand-in-core/config_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <string_view>

#include <cctype>
#include <cerrno>

#include <gio/gio.h>
#include <glib.h>

#include "platform/glib/handles.h"

namespace standin {

namespace {

// The whole text must be one decimal number: from_chars takes no leading space or plus sign, and a
// ptr short of the end means trailing characters, as in "80x". A minus sign is accepted, so
// callers check the lower bound themselves.
std::optional<long> parseNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  long value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Decoded length of base64 text (standard or URL-safe, padded or not), or none.
std::optional<std::size_t> base64Length(std::string text, bool urlSafe) {
  if (urlSafe) {
    for (char& c : text) {
      if (c == '-') c = '+';
      else if (c == '_') c = '/';
    }
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return std::nullopt;
  }
  // For text made of "=" alone find_last_not_of gives npos, and the unsigned arithmetic wraps so
  // that padding becomes the whole length.
  std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
  if (padding > 2 || text.find('=') < text.size() - padding) return std::nullopt;
  std::size_t body = text.size() - padding;
  if (padding && text.size() % 4) return std::nullopt;
  // One character left over after groups of four holds 6 bits, too few for a byte.
  if (body % 4 == 1) return std::nullopt;
  // Four characters carry three bytes and the division drops spare bits: 43 characters give 129 /
  // 4 = 32 bytes, 22 give 66 / 4 = 16.
  return body * 3 / 4;
}

// The count must match the list: a larger one would leave empty entries, and the empty method name
// would then pass.
constexpr std::array<std::string_view, 17> kShadowsocksMethods{
    "none",
    "aes-128-gcm",
    "aes-192-gcm",
    "aes-256-gcm",
    "chacha20-ietf-poly1305",
    "xchacha20-ietf-poly1305",
    "2022-blake3-aes-128-gcm",
    "2022-blake3-aes-256-gcm",
    "2022-blake3-chacha20-poly1305",
    "aes-128-ctr",
    "aes-192-ctr",
    "aes-256-ctr",
    "aes-128-cfb",
    "aes-192-cfb",
    "aes-256-cfb",
    "rc4-md5",
    "chacha20-ietf",
};

}  // namespace

std::optional<std::chrono::nanoseconds> parseDuration(const std::string& text) {
  if (text == "0") return std::chrono::nanoseconds(0);
  if (text.empty()) return std::nullopt;
  static const std::array<std::pair<std::string_view, double>, 7> units{{
      {"ns", 1}, {"us", 1e3}, {"µs", 1e3}, {"ms", 1e6}, {"s", 1e9}, {"m", 60e9}, {"h", 3600e9}}};
  std::string_view rest = text;
  // The sign is only skipped here; it applies to the whole sum and is read from text again at the
  // end.
  if (rest.front() == '+' || rest.front() == '-') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  double total = 0;
  while (!rest.empty()) {
    std::size_t digits = 0;
    while (digits < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[digits])) || rest[digits] == '.')) ++digits;
    if (digits == 0) return std::nullopt;
    double number = 0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + digits, number);
    // The scan above lets several dots through, but from_chars stops at the second, so "1.2.3s" is
    // refused here.
    if (ec != std::errc() || ptr != rest.data() + digits) return std::nullopt;
    rest.remove_prefix(digits);
    const std::pair<std::string_view, double>* unit = nullptr;
    for (const auto& candidate : units) {
      // "ms" before "m": take the longest unit that matches.
      if (rest.substr(0, candidate.first.size()) == candidate.first && (!unit || candidate.first.size() > unit->first.size()))
        unit = &candidate;
    }
    if (!unit) return std::nullopt;
    rest.remove_prefix(unit->first.size());
    // "1h30m" adds up to 3600e9 + 30 * 60e9 = 5400e9 nanoseconds.
    total += number * unit->second;
  }
  if (text.front() == '-') total = -total;
  return std::chrono::nanoseconds(static_cast<long long>(total));
}

bool parseAddress(const std::string& text) {
  if (text.empty()) return false;
  glib::Ref<GInetAddress> address(g_inet_address_new_from_string(text.c_str()));
  return address != nullptr;
}

// Splits at the first slash, so a second one lands in the length and fails as a number. A colon in
// the host marks IPv6 and raises the limit from 32 to 128.
bool parsePrefix(const std::string& text) {
  std::size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  std::string host = text.substr(0, slash);
  auto length = parseNumber(std::string_view(text).substr(slash + 1));
  if (!length || !parseAddress(host)) return false;
  long limit = host.find(':') == std::string::npos ? 32 : 128;
  return *length >= 0 && *length <= limit;
}

std::optional<HostPort> parseHostPort(const std::string& text) {
  // The last colon starts the port. "[v6]:80" loses its brackets below, while a bare IPv6 address
  // is refused because its host part still holds a colon.
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return std::nullopt;
  }
  auto port = parseNumber(std::string_view(text).substr(colon + 1));
  if (!port || *port < 0 || *port > 65535) return std::nullopt;
  // An empty host passes, so ":8080" gives host "" and port 8080.
  if (!host.empty() && !parseAddress(host) && !isHostName(host)) return std::nullopt;
  return HostPort{host, static_cast<int>(*port)};
}

// The limit of 253 counts bytes. Bytes from 0x80 up are let through one by one, which is why the
// text as a whole must be valid UTF-8. A single trailing dot is accepted.
bool isHostName(const std::string& text) {
  if (text.empty() || text.size() > 253 || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return false;
  for (unsigned char c : text) {
    bool allowed = c >= 0x80 || std::isalnum(c) || c == '-' || c == '.' || c == '_';
    if (!allowed) return false;
  }
  return text.front() != '.' && text.find("..") == std::string::npos;
}

std::optional<std::string> regexError(const std::string& pattern) {
  GError* raw = nullptr;
  auto regex = glib::adopt(g_regex_new(pattern.c_str(), GRegexCompileFlags(0), GRegexMatchFlags(0), &raw));
  glib::Error error(raw);
  if (regex) return std::nullopt;
  return error ? std::string(error->message) : std::string("invalid pattern");
}

// Two spellings pass: 36 characters with dashes at 8, 13, 18 and 23, or 32 hex digits without
// dashes.
bool isUuid(const std::string& text) {
  std::string hex;
  if (text.size() == 36) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? text[i] != '-' : !isHex(text[i])) return false;
    }
    return true;
  }
  return text.size() == 32 && std::all_of(text.begin(), text.end(), isHex);
}

bool isRealityPublicKey(const std::string& text) {
  // base64Length would accept padding, so it has to be refused first.
  if (text.find('=') != std::string::npos) return false;
  auto length = base64Length(text, true);
  return length && *length == 32;
}

// The empty text passes: its length is even and all_of holds for an empty range.
bool isRealityShortId(const std::string& text) {
  return text.size() <= 16 && text.size() % 2 == 0 && std::all_of(text.begin(), text.end(), isHex);
}

bool isShadowsocksMethod(const std::string& method) {
  return std::find(kShadowsocksMethods.begin(), kShadowsocksMethods.end(), method) != kShadowsocksMethods.end();
}

std::optional<std::string> shadowsocksKeyProblem(const std::string& method, const std::string& password) {
  if (method.rfind("2022-", 0) != 0) {
    if (method != "none" && password.empty()) return "missing password";
    return std::nullopt;
  }
  std::size_t keyLength = method == "2022-blake3-aes-128-gcm" ? 16 : 32;
  // Several keys joined by ":" (identity keys first); each must decode to the key length.
  std::size_t start = 0;
  while (true) {
    std::size_t cut = password.find(':', start);
    std::string key = password.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    auto length = base64Length(key, false);
    // An empty key ends here too, whether from an empty password or a trailing ":".
    if (!length) return "decode psk: illegal base64 data";
    if (*length != keyLength) return "bad key: need " + std::to_string(keyLength) + " bytes";
    if (cut == std::string::npos) return std::nullopt;
    start = cut + 1;
  }
}

// Both ends may be equal; a missing side, as in "1000:", is no number and fails.
bool isPortRange(const std::string& text) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  auto first = parseNumber(std::string_view(text).substr(0, colon));
  auto last = parseNumber(std::string_view(text).substr(colon + 1));
  return first && last && *first >= 1 && *first <= *last && *last <= 65535;
}

}  // namespace standin
