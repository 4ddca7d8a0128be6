#pragma once
// The first stage of the check: every member known for its place and of the type the core
// decodes it into, as the core's own JSON decoding would insist.
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace standin {

using Json = nlohmann::ordered_json;

struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ConfigDecoder {
 public:
  // Throws ConfigError("decode config at FILE: PATH: ...") on the first offending member.
  static void decode(const Json& document, const std::string& file);
};

}  // namespace standin
