#pragma once
// What the engine hands the client library it loads from lib/ beside the program, and the one
// symbol that library exports. The client runs on the main loop of the GTK main thread.
#include <functional>
#include <string>
#include <vector>

#include "engine/messenger.h"

typedef struct _GtkWidget GtkWidget;

namespace engine {

inline constexpr int kClientAbiVersion = 1;

struct ClientHost {
  int abiVersion = kClientAbiVersion;
  // The program's arguments after the program name, in their order.
  std::vector<std::string> arguments;
  // A GtkBin: the client adds its one top widget here. Its window is not mapped yet.
  GtkWidget* root = nullptr;
  // "software" when the renderer variable asks for it (then no GL may be used), else "default".
  std::string renderer;
  // Reaches the plug-ins' method channels (engine/method_channel.h); lives as long as the view.
  Messenger* messenger = nullptr;
  // Call once the first screen is in place: the window is then shown with it. Until then the
  // window stays unmapped.
  std::function<void()> firstFrameReady;
};

}  // namespace engine

#define ENGINE_CLIENT_ENTRY_SYMBOL "engine_client_main"

// The host and everything in it stay valid until the view is destroyed.
extern "C" __attribute__((visibility("default"))) void engine_client_main(engine::ClientHost* host);
