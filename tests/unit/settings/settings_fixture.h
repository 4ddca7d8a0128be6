#pragma once
// The settings page's logic against a demo panel on loopback, signed in as the demo user.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/controllers/settings/settings_session.h"
#include "client/services/url_opener.h"
#include "platform/async/run.h"
#include "unit/auth/demo_panel_client.h"

namespace settings_test {

// Remembers the links it is given.
class RecordingOpener : public client::UrlOpener {
 public:
  async::Task<void> open(std::string url) override {
    opened.push_back(std::move(url));
    co_return;
  }
  std::vector<std::string> opened;
};

// The log-out steps, in the order they ran; a step named in `failing` throws.
class RecordingSession : public client::SettingsSession {
 public:
  async::Task<void> clearSystemProxy() override { return step("clearSystemProxy"); }
  async::Task<void> stopCore() override { return step("stopCore"); }
  async::Task<void> supportReset() override { return step("supportReset"); }
  async::Task<void> logout() override { return step("logout"); }

  std::vector<std::string> steps;
  std::string failing;

 private:
  async::Task<void> step(std::string name) {
    steps.push_back(name);
    if (name == failing) throw std::runtime_error(name + " failed");
    co_return;
  }
};

class SignedIn : public testing::Test {
 protected:
  void start(demo::Flavour flavour = demo::Flavour::V2Board) {
    env = std::make_unique<auth_test::DemoPanelClient>(flavour);
    opener = std::make_shared<RecordingOpener>();
    token = env->panel->issueToken(demo::kDemoEmail);
    async::blockOn(env->panelClient->saveAuthToken(token));
    env->takeToasts();
  }
  void TearDown() override {
    if (env) env->takeToasts();
    env.reset();
  }
  std::vector<std::string> toasts(client::ToastKind kind) const { return env->toastsOf(kind); }
  // The toasts of that kind on screen; then every toast is gone.
  std::vector<std::string> toastsNow(client::ToastKind kind) {
    auto shown = toasts(kind);
    env->takeToasts();
    return shown;
  }
  // Answers the route with this status and body from now on.
  void answer(const std::string& route, int status, const std::string& body) {
    env->panel->setFault(route, demo::Fault::withStatus(status, body));
  }

  std::unique_ptr<auth_test::DemoPanelClient> env;
  std::shared_ptr<RecordingOpener> opener;
  std::string token;
};

}  // namespace settings_test
