#pragma once
// What `check -c FILE` does: decode the configuration strictly, then initialise it far enough
// to find what the core would refuse at start (tags, references, rule fields, ids, methods,
// keys, address ranges, patterns). Messages never quote ids, passwords or secrets.
#include <optional>
#include <set>
#include <string>

#include "tools/stand-in-core/config_decoder.h"

namespace standin {

class ConfigCheck {
 public:
  // The core's reason for refusing the text, or none when it is accepted. `file` names the
  // configuration in messages. The first outbound tagged as one of `refused` is refused too, for
  // a reason of the core's own that no client can know beforehand.
  static std::optional<std::string> checkText(const std::string& text, const std::string& file,
                                              const std::set<std::string>& refused = {});
  static std::optional<std::string> checkFile(const std::string& path, const std::set<std::string>& refused = {});

  // Throws ConfigError; for callers that already hold the parsed document.
  static void checkDocument(const Json& document, const std::string& file);
};

}  // namespace standin
