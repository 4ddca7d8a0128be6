#include "client/services/singbox/text_forms.h"

#include "client/services/utf8.h"

namespace client {

namespace {

// Length of the white-space character at the start of text, 0 when there is none.
std::size_t leadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  auto c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  auto at = [&](std::string_view seq) { return text.substr(0, seq.size()) == seq ? seq.size() : 0; };
  static const std::string_view kSpaces[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
      "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};
  for (auto seq : kSpaces) {
    if (auto n = at(seq)) return n;
  }
  // U+2000 to U+200A
  if (text.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(text[1]) == 0x80 &&
      static_cast<unsigned char>(text[2]) >= 0x80 && static_cast<unsigned char>(text[2]) <= 0x8A)
    return 3;
  return 0;
}

std::size_t trailingSpace(std::string_view text) {
  if (text.empty()) return 0;
  // A white-space character is at most three bytes long.
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    auto tail = text.substr(text.size() - n);
    if (leadingSpace(tail) == n) return n;
  }
  return 0;
}

}  // namespace

std::string_view trimText(std::string_view text) {
  while (auto n = leadingSpace(text)) text.remove_prefix(n);
  while (auto n = trailingSpace(text)) text.remove_suffix(n);
  return text;
}

bool isValidUtf8(std::string_view text) {
  return text.find('\0') == std::string_view::npos && isUtf8(text);
}

std::size_t utf8Length(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string_view utf8Prefix(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace client
