#pragma once
// A WebSocket client on an http::Client's session (so it shares that client's proxy choice and
// trust anchors). Text messages arrive through a callback on the main loop.
#include <functional>
#include <memory>
#include <string>

#include <libsoup/soup.h>

#include "platform/async/task.h"
#include "platform/glib/handles.h"
#include "platform/http/client.h"

namespace http {

class WebSocket {
 public:
  // The handshake; fails with http::Error (badResponse when the server refuses the upgrade).
  static async::Task<std::unique_ptr<WebSocket>> connect(const Client& client, Request request);
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Both callbacks stop with the object: no call reaches a destroyed owner.
  void onMessage(std::function<void(const std::string&)> fn) { _onMessage = std::move(fn); }
  void onClosed(std::function<void()> fn) { _onClosed = std::move(fn); }
  void send(const std::string& text);
  void close(unsigned short code = SOUP_WEBSOCKET_CLOSE_NORMAL);
  bool isOpen() const;

 private:
  explicit WebSocket(glib::Ref<SoupWebsocketConnection> connection);
  static void onMessageSignal(SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer self);
  static void onClosedSignal(SoupWebsocketConnection*, gpointer self);

  glib::Ref<SoupWebsocketConnection> _connection;
  std::function<void(const std::string&)> _onMessage;
  std::function<void()> _onClosed;
};

}  // namespace http
