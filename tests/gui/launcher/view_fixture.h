#pragma once
// A window with the engine's view and the five plug-ins inside the test program, and calls on
// their channels as the client makes them.
#include <gtest/gtest.h>

#include "engine/engine_view.h"
#include "engine/method_channel.h"

namespace launcher_test {

class ViewFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Calls a method and runs the main loop until its answer is there.
  engine::MethodResponse call(const std::string& channel, const std::string& method,
                              nlohmann::json args = nullptr);

  GtkWindow* window = nullptr;  // cleared when the window is destroyed
  EngineView* view = nullptr;
  engine::Messenger* messenger = nullptr;
};

}  // namespace launcher_test
