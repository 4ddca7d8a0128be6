/*
 * Declares a window control that sends operations over one channel and hears events on another.
 * The two directions meet only in the stored close handler, which is set from outside and run when
 * a close event comes in.
 */
#pragma once
#include <functional>
#include <memory>

#include "client/services/window_control.h"
#include "engine/method_channel.h"

namespace client {

// The main window through the launcher's "window_manager" channel, and its close events from
// "window_manager/events".
class ChannelWindowControl : public WindowControl {
 public:
  explicit ChannelWindowControl(engine::Messenger& messenger);
  // Detaches the event handler, which points back at this object.
  ~ChannelWindowControl() override;

  async::Task<void> ensureInitialized() override;
  async::Task<void> readyToShow(WindowOptions options) override;
  async::Task<void> setSize(LogicalSize size) override;
  async::Task<void> setMinimumSize(LogicalSize size) override;
  async::Task<void> setMaximumSize(std::optional<LogicalSize> size) override;
  async::Task<void> setResizable(bool resizable) override;
  async::Task<void> setMaximizable(bool maximizable) override;
  async::Task<void> setPreventClose(bool prevent) override;
  async::Task<void> center() override;
  async::Task<void> show() override;
  async::Task<void> focus() override;
  async::Task<void> hide() override;
  async::Task<void> destroy() override;
  // Replaces the handler set before; an empty function means that close events are answered but
  // otherwise ignored.
  void setCloseHandler(std::function<void()> handler) override;

 private:
  // Operations without arguments send JSON null.
  async::Task<void> call(const char* method, nlohmann::json args = nullptr);

  engine::MethodChannel _channel;
  engine::MethodChannel _events;
  std::function<void()> _onClose;
};

}  // namespace client
