/*
 * Serves the invite, commission, withdrawal and ticket routes of the signed-in user. install
 * registers every one of them as needing a sign-in, and the handlers rely on that by using
 * r.account without a null check. Those that change something check their input first and throw
 * PanelError, so a refused request leaves the state as it was. A withdrawal ends up as a ticket,
 * and from there the ticket routes show it like any other.
 */
#include "tools/demo-panel/support_routes.h"

#include <algorithm>

namespace demo {

namespace {

constexpr size_t kMaxInviteCodes = 5;
constexpr int64_t kWithdrawMin = 100;  // fen

Json inviteFetch(PanelContext& c, Request& r) {
  const Account& a = *r.account;
  Json codes = Json::array();
  for (const auto& code : c.state.inviteCodes) {
    if (code.accountId != a.id) continue;
    codes.push_back({{"id", code.id}, {"user_id", a.id}, {"code", code.code}, {"status", 0}, {"pv", 0},
                     {"created_at", code.createdAt}, {"updated_at", code.createdAt}});
  }
  int64_t invited = std::count_if(c.state.accounts.begin(), c.state.accounts.end(),
                                  [&](const Account& other) { return other.invitedBy == a.id; });
  // Sums all the commission ever recorded for the account. Unlike commissionBalance, it does not
  // shrink when transfer moves money out.
  int64_t total = 0;
  for (const auto& record : c.state.commissions) {
    if (record.accountId == a.id) total += record.getAmount;
  }
  // The "stat" numbers have no names, so clients depend on their order: invited accounts,
  // commission earned, a fixed 0, the rate and the balance left.
  return {{"codes", codes}, {"stat", Json::array({invited, total, 0, a.commissionRate, a.commissionBalance})}};
}

Json inviteDetails(PanelContext& c, Request& r) {
  // Pages count from 1, and a missing, zero or negative page gives the first. The size is held
  // between 1 and 100.
  int64_t page = std::max<int64_t>(1, r.integer("current").value_or(1));
  int64_t size = std::clamp<int64_t>(r.integer("page_size").value_or(10), 1, 100);
  std::vector<const CommissionRecord*> own;
  // Walks backwards so that the records added last come first. The pointers stay valid because
  // nothing is added to the vector during the call.
  for (auto it = c.state.commissions.rbegin(); it != c.state.commissions.rend(); ++it) {
    if (it->accountId == r.account->id) own.push_back(&*it);
  }
  Json list = Json::array();
  // Page 2 with size 10 covers indexes 10 to 19 and gives them ids 11 to 20. The id is only a
  // place in this listing, so a record's id grows when a newer one is added. A page past the end
  // gives an empty list.
  for (size_t i = (page - 1) * size; i < own.size() && i < static_cast<size_t>(page * size); ++i) {
    const CommissionRecord& rec = *own[i];
    list.push_back({{"id", i + 1}, {"trade_no", rec.tradeNo}, {"order_amount", rec.orderAmount},
                    {"get_amount", rec.getAmount}, {"created_at", rec.createdAt}});
  }
  return list;
}

Json commConfig(PanelContext& c, Request&) {
  return {{"is_telegram", 0},
          {"telegram_discuss_link", nullptr},
          {"stripe_pk", nullptr},
          {"withdraw_methods", c.state.withdrawMethods},
          {"withdraw_close", c.state.withdrawClosed ? 1 : 0},
          {"currency", "CNY"},
          {"currency_symbol", "¥"},
          {"commission_distribution_enable", 0}};
}

Json inviteSave(PanelContext& c, Request& r) {
  size_t own = std::count_if(c.state.inviteCodes.begin(), c.state.inviteCodes.end(),
                             [&](const InviteCode& code) { return code.accountId == r.account->id; });
  // An account with four codes may create a fifth, and the next request is refused. The route is a
  // GET, yet each successful call creates a code.
  if (own >= kMaxInviteCodes) throw PanelError(400, "已达到创建数量上限");
  c.state.newInviteCode(r.account->id);
  return true;
}

Json transfer(PanelContext& c, Request& r) {
  auto amount = r.integer("transfer_amount");
  // Refusing zero and below matters: a negative amount would pass the balance test below and move
  // money from the balance back into commission.
  if (!amount || *amount <= 0) {
    throw PanelError(422, "划转金额不合法", Json{{"transfer_amount", Json::array({"划转金额不合法"})}});
  }
  Account& a = *r.account;
  if (*amount > a.commissionBalance) throw PanelError(400, "推广佣金余额不足");
  // Both sides change by the same amount, so their sum is kept: 300 taken from a commission of
  // 1000 with an empty balance leaves 700 and 300.
  a.commissionBalance -= *amount;
  a.balance += *amount;
  return true;
}

Json withdraw(PanelContext& c, Request& r) {
  if (c.state.withdrawClosed) throw PanelError(400, "不支持提现");
  requireField(r, "withdraw_method", "提现方式不能为空");
  requireField(r, "withdraw_account", "提现账号不能为空");
  const std::string method = r.text("withdraw_method");
  const auto& methods = c.state.withdrawMethods;
  // The method must equal one of the configured entries exactly, the same list that commConfig
  // gives the client.
  if (std::find(methods.begin(), methods.end(), method) == methods.end()) throw PanelError(400, "不支持的提现方式");
  // A balance of exactly 100 fen is enough.
  if (r.account->commissionBalance < kWithdrawMin) throw PanelError(400, "当前余额低于最低提现额度");
  // This handler does not deduct the commission; it only files the request as a ticket of level 2.
  // Unlike ticketSave, it is not stopped by a ticket that is still open.
  c.state.openTicket(r.account->id, "[提现申请] 本工单由系统发出", 2,
                     "提现方式：" + method + "\r\n提现账号：" + r.text("withdraw_account") + "\r\n");
  return true;
}

Ticket& ownTicket(PanelContext& c, const Request& r) {
  auto id = r.integer("id");
  Ticket* t = id ? c.state.findTicket(static_cast<int>(*id)) : nullptr;
  // An unknown id and another user's ticket give the same error, so the answer does not reveal
  // which ids exist. The reference returned is to the kept ticket, which lets ticketReply and
  // ticketClose change it.
  if (!t || t->accountId != r.account->id) throw PanelError(400, "工单不存在");
  return *t;
}

Json ticketJson(const Ticket& t, Flavour flavour) {
  return {{"id", t.id},
          {"user_id", t.accountId},
          {"subject", t.subject},
          {"level", t.level},
          {"status", t.closed ? 1 : 0},
          {"reply_status", SupportRoutes::replyStatus(t, flavour)},
          {"created_at", t.createdAt},
          {"updated_at", t.updatedAt}};
}

Json ticketFetch(PanelContext& c, Request& r) {
  // The mere presence of "id" selects the single-ticket form. An id that is null or not a number
  // therefore ends in the error from ownTicket and not in the list.
  if (r.param("id")) {
    const Ticket& t = ownTicket(c, r);
    Json j = ticketJson(t, c.flavour);
    Json messages = Json::array();
    // Staff messages carry user_id 0 and is_me false. The whole conversation goes under "message",
    // a member the list form does not have.
    for (const auto& m : t.messages) {
      messages.push_back({{"id", m.id}, {"ticket_id", t.id}, {"user_id", m.fromUser ? t.accountId : 0},
                          {"message", m.text}, {"is_me", m.fromUser}, {"created_at", m.at}, {"updated_at", m.at}});
    }
    j["message"] = messages;
    return j;
  }
  Json list = Json::array();
  for (auto it = c.state.tickets.rbegin(); it != c.state.tickets.rend(); ++it) {
    if (it->accountId == r.account->id) list.push_back(ticketJson(*it, c.flavour));
  }
  return list;
}

Json ticketSave(PanelContext& c, Request& r) {
  requireField(r, "subject", "工单主题不能为空");
  requireField(r, "message", "消息不能为空");
  // Accepts both 2 and "2". The later dereference of r.integer("level") relies on this check.
  if (!r.integer("level")) throw PanelError(422, "工单级别不能为空", Json{{"level", Json::array({"工单级别不能为空"})}});
  // A user may have one open ticket at a time here; closed ones do not count.
  for (const auto& t : c.state.tickets) {
    if (t.accountId == r.account->id && !t.closed) throw PanelError(400, "存在未关闭的工单");
  }
  c.state.openTicket(r.account->id, r.text("subject"), static_cast<int>(*r.integer("level")), r.text("message"));
  return true;
}

Json ticketReply(PanelContext& c, Request& r, const std::function<void(int)>& afterReply) {
  requireField(r, "message", "消息不能为空");
  Ticket& t = ownTicket(c, r);
  if (t.closed) throw PanelError(400, "工单已关闭，无法回复");
  // The message is stored before the hook runs, so a staff answer given by the hook comes after it
  // and becomes the last message, the one replyStatus looks at.
  c.state.addMessage(t, true, r.text("message"));
  if (afterReply) afterReply(t.id);
  return true;
}

Json ticketClose(PanelContext& c, Request& r) {
  // Closing a ticket that is already closed succeeds as well.
  ownTicket(c, r).closed = true;
  return true;
}

}  // namespace

int SupportRoutes::replyStatus(const Ticket& ticket, Flavour flavour) {
  // Only the last message decides, and a ticket without messages counts as unanswered. The numbers
  // are reversed between flavours: after a staff reply V2Board gives 1 and the others give 0.
  bool answered = !ticket.messages.empty() && !ticket.messages.back().fromUser;
  if (flavour == Flavour::V2Board) return answered ? 1 : 0;
  return answered ? 0 : 1;
}

void SupportRoutes::install(RouteTable& t, PanelContext& c) {
  // The handlers keep a reference to the context, so it must live as long as the table does.
  auto bind = [&c](Json (*fn)(PanelContext&, Request&)) { return withContext(c, fn); };
  t.add("GET", "user/invite/fetch", true, bind(inviteFetch));
  t.add("GET", "user/invite/details", true, bind(inviteDetails));
  t.add("GET", "user/comm/config", true, bind(commConfig));
  t.add("GET", "user/invite/save", true, bind(inviteSave));
  t.add("POST", "user/transfer", true, bind(transfer));
  t.add("POST", "user/ticket/withdraw", true, bind(withdraw));
  t.add("GET", "user/ticket/fetch", true, bind(ticketFetch));
  t.add("POST", "user/ticket/save", true, bind(ticketSave));
  // Needs its own lambda because ticketReply takes a third argument. The hook is read from the
  // context at each request, so one set after install still runs.
  t.add("POST", "user/ticket/reply", true, [&c](Request& r) { return ticketReply(c, r, c.afterTicketReply); });
  t.add("POST", "user/ticket/close", true, bind(ticketClose));
}

}  // namespace demo
