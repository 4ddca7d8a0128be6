#pragma once
// The plain failure of the engine control: a translated message of a "singbox." key.
#include <exception>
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

// The failure is a file of the engine that could not be written for want of room.
bool isDiskFull(const std::exception_ptr& failure);

}  // namespace client
