#pragma once
// The pieces of a node link of the form scheme://user@host:port/path?query#fragment, read the
// way links pasted from subscriptions need: spaces, raw non-ASCII letters and stray "%" signs in
// the user information, query and fragment are kept as they stand, while a malformed authority
// (a port that is no number or outside 1-65535, a broken IPv6 literal, delimiters in the host)
// or text that is not UTF-8 rejects the link.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace client {

// A query's name=value pairs: a handful per link, so a list searched in order serves better
// than a tree.
class QueryParameters {
 public:
  const std::string* find(std::string_view name) const;
  std::string* find(std::string_view name);
  // A name given again takes the new value in its old place.
  void set(std::string&& name, std::string&& value);
  void reserve(std::size_t count);

 private:
  std::vector<std::pair<std::string, std::string>> _pairs;
};

// The pieces are views of the link that was parsed, which must outlive them.
struct LenientUri {
  std::string_view userInfo;  // raw, still percent-encoded
  std::string_view host;      // an IPv6 literal without its brackets
  std::optional<int> port;
  std::string_view path;
  std::string_view query;     // raw, without "?"
  std::optional<std::string_view> fragment;  // raw, without "#"

  static std::optional<LenientUri> parse(std::string_view link);

  // How a "%" that does not start a valid escape is read: as itself, or as an error.
  enum class Escapes { lenient, strict };

  // Percent-decodes text into UTF-8; none on a bad escape (strict only) or when the result is
  // not UTF-8. With plusIsSpace, "+" stands for a blank (form encoding).
  static std::optional<std::string> decode(std::string_view text, Escapes escapes,
                                           bool plusIsSpace = false);

  // Splits a query at "&" into form-decoded name=value pairs; a name given twice keeps its last
  // value, a name without "=" has the empty value, empty names are dropped. None when a piece
  // does not decode.
  static std::optional<QueryParameters> queryParameters(std::string_view query, Escapes escapes);
};

}  // namespace client
