// However a peer sizes or paces its answer, a panel request and a subscription download end
// within their limits, and fail as a time-out does.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/services/input_limits.h"
#include "client/services/singbox/singbox_subscription.h"
#include "panel_fixture.h"

namespace panel_test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kCap = 256 * 1024;

enum class Shape { huge, endless, drip };
enum class Target { panelApi, subscription };

// What each target reads: a valid answer of its kind however long the middle part grows, so
// that only a limit can refuse it.
struct Content {
  std::string head, filler, tail;
};
Content contentOf(Target target) {
  if (target == Target::panelApi) return {R"({"data":{"subscribe_url":")", "x", R"("}})"};
  return {"vless://9f1c2d3e-4b5a-6789-abcd-ef0123456789@a.example:443#A\n", "\n", ""};
}

std::string repeated(const std::string& text, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += text;
  return out;
}

class AnswerLimits : public PanelTest {
 protected:
  void SetUp() override {
    limits.apiMaxBytes = kCap;
    limits.subscriptionMaxBytes = kCap;
    limits.apiBody = 1500ms;
    limits.subscriptionBody = 1500ms;
    PanelTest::SetUp();
    // The limits run on real timers here, as the fake server's pace does.
    async::setClock(nullptr);
    panelClient->state().activeApiBase = panel->url();
  }

  void serve(const std::string& at, Shape shape, Target target) {
    const Content c = contentOf(target);
    switch (shape) {
      case Shape::huge:
        panel->reply(at, 200, "application/json", c.head + repeated(c.filler, kCap) + c.tail);
        break;
      case Shape::endless:
        // 64 KiB a millisecond until far past the cap (so that code without one still ends).
        panel->route(at, test_http::trickled({1, 0, "application/json", c.head, repeated(c.filler, 64 * 1024),
                                              int(16 * kCap / (64 * 1024)), c.tail}));
        break;
      case Shape::drip:
        // A byte a second for longer than the body's limit, then a valid end.
        panel->route(at, test_http::trickled({1000, 0, "application/json", c.head, c.filler, 4, c.tail}));
        break;
    }
  }
};

TEST_F(AnswerLimits, HugeEndlessAndDrippingAnswersFailAsATimeOut) {
  const struct {
    Shape shape;
    Target target;
    const char* name;
  } rows[] = {
      {Shape::huge, Target::panelApi, "huge panel answer"},
      {Shape::endless, Target::panelApi, "endless panel answer"},
      {Shape::drip, Target::panelApi, "dripping panel answer"},
      {Shape::huge, Target::subscription, "huge subscription"},
      {Shape::endless, Target::subscription, "endless subscription"},
      {Shape::drip, Target::subscription, "dripping subscription"},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string name = "case" + std::to_string(++n);
    if (r.target == Target::panelApi) {
      serve(path(name), r.shape, r.target);
      try {
        auto response = async::blockOn(panelClient->api().get(name));
        ADD_FAILURE() << "the request succeeded with " << response.jsonText.size() << " bytes";
      } catch (const http::Error& error) {
        EXPECT_TRUE(error.timedOut()) << error.what();
        EXPECT_FALSE(error.response) << "nothing of the answer is handed on";
        EXPECT_EQ(panelClient->extractErrorMessage(error, "fallback"), "network.timeout");
      }
    } else {
      serve("/sub/" + name, r.shape, r.target);
      std::string failure;
      try {
        auto nodes = async::blockOn(
            client::SingboxSubscription::fetchNodesFromSubscription(*panelClient, panel->url() + "/sub/" + name));
        ADD_FAILURE() << "the download gave " << nodes.size() << " nodes";
      } catch (const std::exception& e) {
        failure = e.what();
      }
      EXPECT_EQ(failure, "订阅下载失败: receiveTimeout") << "the text of a download that timed out";
    }
  }
}

// Two clients side by side, the fixture's with the small caps and one made after it with the
// defaults: the same answer past the small cap is refused by the first and taken by the second.
TEST_F(AnswerLimits, EachClientKeepsToTheLimitsItWasGiven) {
  limits = client::InputLimits{};
  const std::unique_ptr<client::PanelClient> roomy = newPanelClient();
  client::detail::partsOf(*roomy).config = parts().config;
  roomy->state().activeApiBase = panel->url();
  for (const Target target : {Target::panelApi, Target::subscription}) {
    SCOPED_TRACE(target == Target::panelApi ? "panel answer" : "subscription");
    const std::string at = target == Target::panelApi ? path("big") : "/sub/big";
    serve(at, Shape::huge, target);
    // Whether `client` took the answer.
    const auto takes = [&](client::PanelClient& client) {
      try {
        if (target == Target::panelApi) {
          const http::Response answer = async::blockOn(client.api().get("big"));
          return answer.body.at("data").at("subscribe_url").get<std::string>().size() == kCap;
        }
        const auto nodes =
            async::blockOn(client::SingboxSubscription::fetchNodesFromSubscription(client, panel->url() + at));
        return nodes.size() == 1;
      } catch (const std::exception&) {
        return false;
      }
    };
    EXPECT_FALSE(takes(*panelClient)) << "past the small cap";
    EXPECT_TRUE(takes(*roomy)) << "within the default cap";
  }
}

}  // namespace
}  // namespace panel_test
