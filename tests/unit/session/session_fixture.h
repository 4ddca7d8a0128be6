#pragma once
// The panel client with its session-expiry and reroute step installed, against the fake panel.
#include <memory>
#include <optional>
#include <string>

#include "../panel/panel_fixture.h"
#include "client/services/session_state.h"
#include "client/services/session_step.h"

namespace session_test {

class SessionTest : public panel_test::PanelTest {
 protected:
  void SetUp() override {
    sessionHandling = true;
    PanelTest::SetUp();
    panelClient->state().sessionExpiredHandler = [this] { ++handlerRuns; };
  }

  // The session's state and background work forgotten; the panel client keeps the rest.
  void renewSession() {
    auto& state = parts().session;
    state.previousAuthToken.reset();
    state.pendingSessionCheck.reset();
    state.scope = std::make_unique<async::Scope>();
  }

  // Signed in with `token`, the fake panel's route active.
  void signIn(const std::string& token) {
    async::blockOn(panelClient->saveAuthToken(token));
    panelClient->state().activeApiBase = panel->url();
  }
  // Until the work a request left running in the background (a session end, a confirmation)
  // has ended.
  void settleBackground() {
    EXPECT_TRUE(async::pumpUntil([this] { return parts().session.scope->pending() == 0; }));
  }

  int handlerRuns = 0;
  async::Scope scope;
};

}  // namespace session_test
