#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks). GLib's decoder skips
// characters it does not know, which would let damaged stored texts through, so decoding here
// is strict.
#include <optional>
#include <string>
#include <string_view>

namespace client {

std::string base64Encode(std::string_view bytes);

// The decoded bytes, or none when the text is not well-formed standard base64.
std::optional<std::string> base64DecodeStrict(std::string_view text);

// The same for the standard or the URL-safe alphabet ("-" and "_" for "+" and "/"), mixed
// freely, with the "=" padding optional.
std::optional<std::string> base64DecodeEitherAlphabet(std::string_view text);

}  // namespace client
