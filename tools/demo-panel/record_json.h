#pragma once
// Records written in the panel flavour's own JSON shape.
#include "tools/demo-panel/panel_records.h"
#include "tools/demo-panel/panel_state.h"

namespace demo {

// V2Board and XiaoV2Board give the eight prices as top-level members in fen (null when a period
// is not sold); XBoard nests the sold ones in "prices", in yuan, and stock XBoard gives them at
// the top level as fen reals (the yuan price times 100 in floating point).
Json planJson(const Plan& plan, Dialect dialect);

Json orderJson(const Order& order, const PanelState& state, Dialect dialect);

Json accountInfoJson(const Account& account, Dialect dialect, int64_t lastLoginAt);

}  // namespace demo
