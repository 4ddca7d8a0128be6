#pragma once
// Small text encodings shared by the tokens, share links and pages of the demo panel.
#include <optional>
#include <string>

namespace demo {

std::string base64(const std::string& bytes);
// The URL-safe alphabet without "=" padding.
std::string base64Url(const std::string& bytes);
// Either alphabet, padding optional; none when the text is not base64.
std::optional<std::string> fromBase64Url(std::string text);
// Percent-encodes everything but RFC 3986's unreserved characters.
std::string uriEscape(const std::string& text);
std::string htmlEscape(const std::string& text);

}  // namespace demo
