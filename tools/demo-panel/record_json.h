#pragma once
// Records written in the panel flavour's own JSON shape.
#include "tools/demo-panel/panel_records.h"
#include "tools/demo-panel/panel_state.h"

namespace demo {

// V2Board and XiaoV2Board give the eight prices as top-level members in fen (null when a period
// is not sold); XBoard nests the sold ones in "prices", in yuan.
Json planJson(const Plan& plan, Flavour flavour);

Json orderJson(const Order& order, const PanelState& state, Flavour flavour);

Json accountInfoJson(const Account& account, Flavour flavour, int64_t lastLoginAt);

}  // namespace demo
