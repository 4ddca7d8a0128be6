// Panel clients side by side: each keeps its own route, token and configuration, the newest
// alive is the one the panel functions act on, and one that goes is never acted on again,
// whatever order their owners let them go in.
#include <gtest/gtest.h>

#include <optional>

#include "client/services/panel_client_internal.h"
#include "client/services/request.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace {

client::PanelClient::Settings prefixed(const std::string& prefix) {
  return {.config = client::ConfigEntries{{"api_prefix", prefix}}};
}

TEST(PanelClients, TheNewestAliveIsInUseAndEachKeepsItsOwnState) {
  prefs::Store prefs(test_env::freshPrefsFile());
  client::PanelClient first(prefs, prefixed("/one"));
  first.state().activeApiBase = "https://one.example";
  EXPECT_EQ(&client::panelState(), &first.state());
  EXPECT_EQ(client::detail::_apiPrefix(), "one/");
  {
    client::PanelClient second(prefs, prefixed("/two"));
    EXPECT_EQ(&client::panelState(), &second.state());
    EXPECT_EQ(client::panelState().activeApiBase, std::nullopt) << "the second sees the first's route";
    EXPECT_EQ(client::detail::_apiPrefix(), "two/");
    EXPECT_EQ(&client::apiClient(), &second.api());
  }
  EXPECT_EQ(&client::panelState(), &first.state());
  EXPECT_EQ(client::panelState().activeApiBase, "https://one.example");
  EXPECT_EQ(client::detail::_apiPrefix(), "one/");
}

TEST(PanelClients, OneThatGoesFirstIsNeverInUseAgain) {
  prefs::Store prefs(test_env::freshPrefsFile());
  std::optional<client::PanelClient> older(std::in_place, prefs, prefixed("/older"));
  std::optional<client::PanelClient> newer(std::in_place, prefs, prefixed("/newer"));
  const client::PanelState* olderState = &older->state();
  older.reset();
  EXPECT_EQ(&client::panelState(), &newer->state());
  newer.reset();
  client::PanelClient next(prefs, prefixed("/next"));
  EXPECT_EQ(&client::panelState(), &next.state());
  EXPECT_EQ(client::detail::_apiPrefix(), "next/");
}

}  // namespace
