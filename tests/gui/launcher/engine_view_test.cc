// The engine view closes its channels when it goes away.
#include "view_fixture.h"

namespace {

using EngineViewChannels = launcher_test::ViewFixture;

TEST_F(EngineViewChannels, DeliversNothingOnceItIsGone) {
  engine::MethodChannel server(*messenger, "test/late");
  bool handled = false;
  server.setMethodCallHandler([&](const engine::MethodCall&, engine::MethodResult result) {
    handled = true;
    result.success();
  });
  bool answered = false;
  server.invokeMethod("call", nullptr, [&](engine::MethodResponse) { answered = true; });
  // Both flags are read only after the default context has nothing left to dispatch, so a call or
  // reply merely postponed past the window's destruction would still set one and fail the test.
  gtk_widget_destroy(GTK_WIDGET(window));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(handled);
  EXPECT_FALSE(answered);
}

}  // namespace
