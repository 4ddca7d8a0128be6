#pragma once
// Named method channels over the messenger: a call is a method name with JSON arguments, its
// answer a JSON result, an error (code, message, details) or "not implemented".
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/messenger.h"

namespace engine {

struct MethodCall {
  std::string method;
  nlohmann::json args;
};

struct MethodResponse {
  enum class Kind { success, error, notImplemented };
  Kind kind = Kind::notImplemented;
  nlohmann::json result;  // success
  std::string code;       // error
  std::string message;    // error
  nlohmann::json details; // error

  static MethodResponse success(nlohmann::json result);
  static MethodResponse failure(std::string code, std::string message, nlohmann::json details = nullptr);
  static MethodResponse notImplemented();

  bool ok() const { return kind == Kind::success; }
  nlohmann::json toJson() const;
  // A text for logs and exceptions: the code and message of an error.
  std::string describe() const;
};

// The answering half handed to a method-call handler. Copies share one answer: the first
// answer counts, later ones are ignored; a call dropped without an answer is reported to the
// caller as an error, so no caller waits forever.
class MethodResult {
 public:
  explicit MethodResult(Respond respond);

  void success(nlohmann::json result = nullptr) const;
  void error(std::string code, std::string message, nlohmann::json details = nullptr) const;
  void notImplemented() const;
  void answer(const MethodResponse& response) const;

 private:
  struct State;
  std::shared_ptr<State> _state;
};

// Thrown by awaitable wrappers and by callers that turn a failed response into an exception.
class MethodError : public std::runtime_error {
 public:
  explicit MethodError(MethodResponse response);
  const MethodResponse& response() const { return _response; }

 private:
  MethodResponse _response;
};

using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;
using ResponseHandler = std::function<void(MethodResponse response)>;

class MethodChannel {
 public:
  MethodChannel(Messenger& messenger, std::string name);
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const std::string& name() const { return _name; }

  // The answer arrives later on the main loop; onResponse may be empty when the answer is of
  // no interest.
  void invokeMethod(const std::string& method, nlohmann::json args, ResponseHandler onResponse = {});

  // Replaces the handler of this channel; an empty handler stops listening.
  void setMethodCallHandler(MethodCallHandler handler);

 private:
  Messenger& _messenger;
  std::string _name;
  bool _listening = false;
};

// The wire form, shared by both ends and by tests that speak to the messenger directly.
std::string encodeMethodCall(const MethodCall& call);
std::optional<MethodCall> decodeMethodCall(const std::string& message);
std::string encodeResponse(const MethodResponse& response);
MethodResponse decodeResponse(const std::optional<std::string>& reply);

}  // namespace engine
