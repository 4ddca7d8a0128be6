#pragma once
// The byte channel between the client and the plug-ins. Both sides live in one process and on one
// main loop; a message is always delivered later (never inside the send call), so a sender may
// rely on its own state being settled when the answer arrives.
#include <functional>
#include <optional>
#include <string>

namespace engine {

// Called once with the answer; std::nullopt when nobody listens on the channel or the listener
// dropped the message without answering.
using ReplyHandler = std::function<void(std::optional<std::string> reply)>;

// Answers one message; may be called later, from any main-loop callback. Only the first call counts.
using Respond = std::function<void(std::string reply)>;

using MessageHandler = std::function<void(std::string message, Respond respond)>;

class Messenger {
 public:
  virtual ~Messenger() = default;

  virtual void send(const std::string& channel, std::string message, ReplyHandler onReply) = 0;

  // One handler per channel name; an empty handler removes it.
  virtual void setMessageHandler(const std::string& channel, MessageHandler handler) = 0;
};

}  // namespace engine
