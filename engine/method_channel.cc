/*
 * Turns method calls and their answers into JSON text and back, on top of a Messenger.
 * invokeMethod encodes a call and decodes the reply into a MethodResponse; on the listening side
 * the message is decoded and the handler gets a MethodResult to answer through. Encoding and
 * decoding share their key names, so a change to "result" or "error" has to be made on both sides.
 * Copies of a MethodResult share one state, which lets the first answer through and drops later
 * ones.
 */
#include "engine/method_channel.h"

#include <utility>

namespace engine {

namespace {
using json = nlohmann::json;

// Outside bytes may hold broken UTF-8; replacing it keeps dump() from throwing.
std::string dumpSafe(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<json> parseObject(const std::string& text) {
  // With exceptions switched off, broken text comes back as a discarded value instead of a throw.
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}
}  // namespace

MethodResponse MethodResponse::success(json result) {
  MethodResponse response;
  response.kind = Kind::success;
  response.result = std::move(result);
  return response;
}

MethodResponse MethodResponse::failure(std::string code, std::string message, json details) {
  MethodResponse response;
  response.kind = Kind::error;
  response.code = std::move(code);
  response.message = std::move(message);
  response.details = std::move(details);
  return response;
}

MethodResponse MethodResponse::notImplemented() { return MethodResponse{}; }

// The top-level key alone tells the kind of answer, and decodeResponse chooses by it.
json MethodResponse::toJson() const {
  switch (kind) {
    case Kind::success:
      return json{{"result", result}};
    case Kind::error:
      return json{{"error", {{"code", code}, {"message", message}, {"details", details}}}};
    case Kind::notImplemented:
      break;
  }
  return json{{"notImplemented", true}};
}

std::string MethodResponse::describe() const {
  switch (kind) {
    case Kind::success:
      return "success";
    case Kind::error:
      // Code "bad_call" with message "not a call" reads "bad_call: not a call"; without a message
      // the code stands alone.
      return message.empty() ? code : code + ": " + message;
    case Kind::notImplemented:
      break;
  }
  return "not implemented";
}

// Lives as long as the last copy of its MethodResult, so a handler may keep a copy and answer
// after it has returned.
struct MethodResult::State {
  Respond respond;
  bool answered = false;

  ~State() {
    // The handler let go of the call without answering: tell the caller rather than leave it
    // waiting.
    if (!answered && respond) {
      respond(encodeResponse(MethodResponse::failure("no_answer", "the handler dropped the call")));
    }
  }
};

MethodResult::MethodResult(Respond respond) : _state(std::make_shared<State>()) {
  _state->respond = std::move(respond);
}

void MethodResult::answer(const MethodResponse& response) const {
  if (_state->answered) return;
  // Set before responding; it also keeps the destructor from sending its own failure.
  _state->answered = true;
  if (_state->respond) _state->respond(encodeResponse(response));
}

void MethodResult::success(json result) const { answer(MethodResponse::success(std::move(result))); }

void MethodResult::error(std::string code, std::string message, json details) const {
  answer(MethodResponse::failure(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::notImplemented() const { answer(MethodResponse::notImplemented()); }

// The base is initialised before the member, so describe() reads the response before it is moved
// from.
MethodError::MethodError(MethodResponse response)
    : std::runtime_error(response.describe()), _response(std::move(response)) {}

std::string encodeMethodCall(const MethodCall& call) {
  return dumpSafe(json{{"method", call.method}, {"args", call.args}});
}

std::optional<MethodCall> decodeMethodCall(const std::string& message) {
  auto parsed = parseObject(message);
  if (!parsed) return std::nullopt;
  auto method = parsed->find("method");
  if (method == parsed->end() || !method->is_string()) return std::nullopt;
  MethodCall call;
  call.method = method->get<std::string>();
  auto args = parsed->find("args");
  // A call without "args" is still valid; call.args then keeps its initial value.
  if (args != parsed->end()) call.args = *args;
  return call;
}

std::string encodeResponse(const MethodResponse& response) { return dumpSafe(response.toJson()); }

MethodResponse decodeResponse(const std::optional<std::string>& reply) {
  // The caller cannot tell a channel without a listener from a handler that answered
  // notImplemented.
  if (!reply) return MethodResponse::notImplemented();
  auto parsed = parseObject(*reply);
  if (!parsed) return MethodResponse::failure("bad_reply", "the answer is not a JSON object");
  // Looked up by presence, so {"result": null} is a success with a null result, and "result" wins
  // if "error" is there too.
  if (auto result = parsed->find("result"); result != parsed->end()) {
    return MethodResponse::success(*result);
  }
  if (auto error = parsed->find("error"); error != parsed->end() && error->is_object()) {
    // A missing or non-string field becomes an empty string, so a partly malformed error still
    // arrives as a failure.
    auto text = [&](const char* key) {
      auto it = error->find(key);
      return it != error->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return MethodResponse::failure(text("code"), text("message"), error->value("details", json()));
  }
  // Reached by the notImplemented answer, but also by an object such as {} or one whose "error" is
  // not an object.
  return MethodResponse::notImplemented();
}

// The channel keeps a reference, so the messenger must outlive it; the destructor may still call
// it.
MethodChannel::MethodChannel(Messenger& messenger, std::string name)
    : _messenger(messenger), _name(std::move(name)) {}

MethodChannel::~MethodChannel() {
  // A channel that only sends must leave the name alone, or it would remove a handler set by
  // another channel on the same messenger.
  if (_listening) _messenger.setMessageHandler(_name, {});
}

void MethodChannel::invokeMethod(const std::string& method, json args, ResponseHandler onResponse) {
  MethodCall call{method, std::move(args)};
  _messenger.send(_name, encodeMethodCall(call),
                  [onResponse = std::move(onResponse)](std::optional<std::string> reply) {
                    if (onResponse) onResponse(decodeResponse(reply));
                  });
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  if (!handler) {
    _messenger.setMessageHandler(_name, {});
    _listening = false;
    return;
  }
  _listening = true;
  _messenger.setMessageHandler(
      _name, [handler = std::move(handler)](std::string message, Respond respond) {
        // Made before decoding, so that a malformed message is answered too. If the handler
        // neither answers nor keeps a copy, the state's destructor replies with "no_answer".
        MethodResult result(std::move(respond));
        auto call = decodeMethodCall(message);
        if (!call) {
          result.error("bad_call", "the message is not a method call");
          return;
        }
        handler(*call, result);
      });
}

}  // namespace engine
