#pragma once
// The plain failure of the engine control: a translated message of a "singbox." key.
#include <stdexcept>
#include <string>
#include <vector>

namespace client {

class SingboxError : public std::runtime_error {
 public:
  SingboxError(std::string key, std::string message)
      : std::runtime_error(std::move(message)), _key(std::move(key)) {}
  const std::string& key() const { return _key; }

 private:
  std::string _key;
};

// A SingboxError whose message is the translation of key filled with args.
SingboxError singboxError(const std::string& key, const std::vector<std::string>& args = {});

}  // namespace client
