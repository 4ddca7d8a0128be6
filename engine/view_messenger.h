#pragma once
// The messenger of one view: every delivery and every answer goes through the main loop.
#include <map>
#include <memory>
#include <string>

#include "engine/messenger.h"

namespace engine {

class ViewMessenger final : public Messenger {
 public:
  ViewMessenger();
  ~ViewMessenger() override;

  void send(const std::string& channel, std::string message, ReplyHandler onReply) override;
  void setMessageHandler(const std::string& channel, MessageHandler handler) override;

  // Drops every handler and every message still on its way; later sends go nowhere. Called when
  // the view goes away: nothing is delivered into a client or plug-in that may be half torn down.
  void close();

 private:
  struct Inner;
  std::shared_ptr<Inner> _inner;
};

}  // namespace engine
