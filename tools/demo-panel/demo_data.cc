/*
 * Fills a panel state with fixed sample records, chosen to include refused and odd cases beside
 * the ordinary ones. loadDemoData reads the clock once and passes it on, so the ages of notices,
 * orders and traffic are consistent. The records refer to each other by plain numbers: the plan
 * ids in addPlans are used again by a coupon, a gift card, the demo account and its orders.
 * repeatDemoNodes is a separate step for a state whose nodes are already loaded.
 */
#include "tools/demo-panel/demo_data.h"

namespace demo {

namespace {

// Prices are in fen, so 1500 is 15 yuan. The price keys decide which periods saveOrder sells: plan
// 3 has just "onetime_price", so it can be bought neither by the month nor with a reset package.
void addPlans(PanelState& s) {
  // Plan descriptions in the three forms operators write: a markup subset, HTML and a JSON
  // feature list.
  s.plans.push_back({1, "入门套餐 Starter",
                     "## 适合轻度使用\n- 每月 **100 GB** 流量\n- 全部 *演示* 节点\n- 可随时重置流量",
                     100, 1, 1,
                     {{"month_price", 1500}, {"quarter_price", 4000}, {"year_price", 15000},
                      {"reset_price", 500}}});
  s.plans.push_back({2, "专业套餐 Pro",
                     "<p>为<b>重度用户</b>准备：</p><ul><li>每月 300 GB</li><li>优先线路</li></ul>", 300,
                     1, 2,
                     {{"month_price", 3000}, {"half_year_price", 16000}, {"year_price", 30000},
                      {"two_year_price", 56000}, {"reset_price", 1000}}});
  s.plans.push_back({3, "流量包 50 GB",
                     R"([{"feature":"50 GB 一次性流量","support":true},{"feature":"不限时长","support":true},{"feature":"专属线路","support":false}])",
                     50, 0, 3, {{"onetime_price", 2000}}});
}

void addCatalogue(PanelState& s) {
  // Type 2 is a percentage taken off, type 1 an amount in fen: DEMO10 takes 150 off a price of
  // 1500, MONTH5 takes 500. The last two lists are the allowed periods and the allowed plan ids,
  // and an empty one sets no limit.
  s.coupons.push_back({1, "DEMO10", "九折优惠", 2, 10, {}, {}});
  s.coupons.push_back({2, "MONTH5", "月付立减 5 元", 1, 500, {"month_price"}, {}});
  s.coupons.push_back({3, "PRO20", "专业套餐八折", 2, 20, {}, {2}});

  // The numbers after the code are the type and the value that redeem switches on. The first four
  // cards work; the last three each fail a different check there: expired, not yet valid and used
  // up.
  GiftCard balance{"GIFT-BALANCE", 1, 1000};
  balance.usesLeft = 100;
  s.giftCards.push_back(balance);
  GiftCard traffic{"GIFT-TRAFFIC", 3, 10};
  traffic.usesLeft = 100;
  s.giftCards.push_back(traffic);
  GiftCard reset{"GIFT-RESET", 4, 0};
  reset.usesLeft = 100;
  s.giftCards.push_back(reset);
  GiftCard plan{"GIFT-PLAN", 5, 30};
  plan.planId = 2;
  plan.usesLeft = 100;
  s.giftCards.push_back(plan);
  GiftCard expired{"GIFT-EXPIRED", 1, 500};
  expired.expired = true;
  s.giftCards.push_back(expired);
  GiftCard early{"GIFT-LATER", 1, 500};
  early.notYetValid = true;
  s.giftCards.push_back(early);
  GiftCard spent{"GIFT-SPENT", 1, 500};
  spent.usesLeft = 0;
  s.giftCards.push_back(spent);

  using Checkout = PaymentMethod::Checkout;
  // One method for each way checkout can answer. The two numbers are the fixed fee in fen and the
  // percentage, so the first charges 100 fen plus 1 percent.
  s.paymentMethods.push_back({1, "演示支付（跳转付款页）", "DemoPay", 100, 1.0, Checkout::link});
  s.paymentMethods.push_back({2, "演示即时到账", "DemoInstant", std::nullopt, std::nullopt, Checkout::instant});
  s.paymentMethods.push_back({3, "演示扫码支付", "DemoQr", std::nullopt, std::nullopt, Checkout::qrCode});
  s.paymentMethods.push_back({4, "演示银行卡", "DemoCard", std::nullopt, 2.5, Checkout::declined});

  s.withdrawMethods = {"支付宝", "USDT"};

  // With these two switches at 0, registration asks for neither an e-mail code nor an invite code;
  // setting one to 1 turns on its check in registerAccount.
  s.siteConfig = {{"tos_url", nullptr},
                  {"is_email_verify", 0},
                  {"is_invite_force", 0},
                  {"email_whitelist_suffix", 0},
                  {"is_recaptcha", 0},
                  {"recaptcha_site_key", nullptr},
                  {"app_description", "演示面板：所有数据都只在本机"},
                  {"app_url", nullptr},
                  {"logo", nullptr}};
}

void addNotices(PanelState& s, int64_t now) {
  s.notices.push_back({1, "欢迎使用演示面板",
                       "<p>这里的一切都运行在<b>本机</b>上。</p><ul><li>节点均指向 127.0.0.1</li>"
                       "<li>付款页只是演示</li></ul>",
                       true, Json::array({"弹窗"}), now - 3 * kDay, now - kDay});
  // The tags here are a JSON array written as text, unlike the real arrays of the other notices,
  // so a client meets both forms.
  s.notices.push_back({2, "维护通知",
                       "## 周六维护\n- **02:00** 至 **04:00** 部分节点不可用\n- *无需* 任何操作", true,
                       Json("[\"公告\"]"), now - 2 * kDay, now - 2 * kDay});
  s.notices.push_back({3, "新套餐上线", "专业套餐已上线，详情请看套餐页。", true, Json::array(),
                       now - 5 * kDay, now - 5 * kDay});
  // The one hidden notice. It is still sent, so leaving it out is up to the client.
  s.notices.push_back({4, "已下线的公告", "不应显示。", false, Json::array(), now - 9 * kDay, now - 9 * kDay});
}

// The rates mix text and numbers on purpose of variety in type. Each name has to end in two
// digits, which repeatDemoNodes overwrites.
void addNodes(PanelState& s) {
  // One node of each link scheme; nothing listens on these ports, the stand-in core forwards
  // traffic directly anyway.
  s.nodes = {{"vmess", "🇭🇰 香港 01", 20001, "1"},
             {"vless", "🇯🇵 日本 01", 20002, 1.5},
             {"trojan", "🇺🇸 美国 01", 20003, "0.8"},
             {"ss", "🇸🇬 新加坡 01", 20004, 1},
             {"hysteria2", "🇹🇼 台湾 01", 20005, "2"},
             {"hy2", "🇰🇷 韩国 01", 20006, 1},
             {"anytls", "🇬🇧 英国 01", 20007, 0.5}};
}

// The reference to the demo account is used to the end, past the second addAccount, so adding an
// account must not move the earlier ones.
void addDemoAccount(PanelState& s, const std::string& password, int64_t now) {
  Account& a = s.addAccount(kDemoEmail, password);
  a.balance = 5000;
  a.commissionBalance = 1250;
  a.commissionRate = 20;
  a.planId = 1;
  a.expiredAt = now + 30 * kDay;
  a.transferEnable = 100 * kGiB;
  a.u = 1288490189;  // 1.2 GiB
  a.d = 3650722202;  // 3.4 GiB
  a.resetDay = 12;

  // The password is random and not kept here; the account exists to give the demo account someone
  // it has invited.
  Account& friendAccount = s.addAccount("friend@example.com", PanelState::randomHex(16));
  friendAccount.invitedBy = a.id;

  std::string code = s.newInviteCode(a.id);
  (void)code;
  // Each commission is 20 percent of its order, in line with the account's rate: 300 of 1500 and
  // 950 of 4750.
  s.commissions.push_back({a.id, "202501010000000001", 1500, 300, now - 20 * kDay});
  s.commissions.push_back({a.id, "202502010000000002", 4750, 950, now - 10 * kDay});

  auto pastOrder = [&](const char* tradeNo, int planId, const char* period, int status, int64_t amount, int64_t age) {
    Order o;
    o.tradeNo = tradeNo;
    o.accountId = a.id;
    o.planId = planId;
    o.period = period;
    o.status = status;
    o.totalAmount = amount;
    // The age is written through the returned reference, after the order has been added.
    s.addOrder(o).createdAt = now - age;
  };
  // Neither order has status 0 or 1, so saveOrder lets the demo account place a new one straight
  // away.
  pastOrder("202501010000001001", 1, "month_price", 3, 1500, 30 * kDay);
  pastOrder("202501010000001002", 2, "year_price", 2, 30000, 15 * kDay);

  Ticket& open = s.openTicket(a.id, "节点连接很慢", 1, "晚上高峰期日本节点很慢，可以看一下吗？");
  s.addStaffReply(open.id, "您好，我们已经调整了线路，请再试一下。");
  Ticket& closed = s.openTicket(a.id, "发票申请", 0, "请问可以开发票吗？");
  s.addStaffReply(closed.id, "可以，已通过邮件发送。");
  closed.closed = true;

  for (int day = 1; day <= 7; ++day) {
    // Days 3 and 6 carry the rate as text, the others as a number.
    Json rate = day % 3 == 0 ? Json("1.50") : Json(1);
    // Usage grows with the day's distance: 50 MiB up and 300 MiB down for day 1, seven times that
    // for day 7.
    s.trafficLog.push_back({a.id, 52428800LL * day, 314572800LL * day, now - day * kDay, rate});
  }
}

}  // namespace

void loadDemoData(PanelState& state, const std::string& demoPassword) {
  int64_t now = state.now();
  addPlans(state);
  addCatalogue(state);
  addNotices(state, now);
  addNodes(state);
  addDemoAccount(state, demoPassword, now);
}

void repeatDemoNodes(PanelState& s, std::size_t count) {
  // A copy, because the list is cleared next and then refilled from it. It must not be empty
  // unless count is 0, as its size is used as a divisor.
  const std::vector<DemoNode> seven = s.nodes;
  s.nodes.clear();
  s.nodes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    DemoNode node = seven[i % seven.size()];
    // The names end in " 01".
    std::string number = std::to_string(i / seven.size() + 1);
    // Pads to two digits. With seven nodes, index 0 gives "01", index 7 is the first node again as
    // "02", and index 693 gives "100", which simply makes the name longer.
    if (number.size() < 2) number.insert(0, "0");
    node.name.replace(node.name.size() - 2, 2, number);
    // The remainder keeps ports between 20001 and 60000, within the valid range; from index 40000
    // on they repeat.
    node.port = 20001 + static_cast<int>(i % 40000);
    s.nodes.push_back(std::move(node));
  }
}

}  // namespace demo
