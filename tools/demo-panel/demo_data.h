#pragma once
// The demo data set: one demo account with a plan, orders, tickets, codes and history, and the
// catalogue (plans, coupons, gift cards, payment methods, notices, nodes).
#include <string>

#include "tools/demo-panel/panel_state.h"

namespace demo {

inline constexpr const char* kDemoEmail = "demo@example.com";

void loadDemoData(PanelState& state, const std::string& demoPassword);

// The demo nodes repeated in turn up to `count` (a long list for the benchmarks), numbered on
// from their own names' "01".
void repeatDemoNodes(PanelState& state, std::size_t count);

}  // namespace demo
