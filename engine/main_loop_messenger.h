#pragma once
// A messenger on the GLib main loop of the thread that uses it: every delivery and every answer
// goes through the loop. Each engine view has one; headless tests of channel users make their own.
#include <map>
#include <memory>
#include <string>

#include "engine/messenger.h"

namespace engine {

class MainLoopMessenger final : public Messenger {
 public:
  MainLoopMessenger();
  ~MainLoopMessenger() override;

  void send(const std::string& channel, std::string message, ReplyHandler onReply) override;
  void setMessageHandler(const std::string& channel, MessageHandler handler) override;

  // Drops every handler and every message still on its way; later sends go nowhere. A view
  // closes its messenger when it goes away, so nothing is delivered into a client or plug-in
  // that may be half torn down.
  void close();

 private:
  struct Inner;
  std::shared_ptr<Inner> _inner;
};

}  // namespace engine
