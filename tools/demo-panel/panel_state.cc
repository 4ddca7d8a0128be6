/*
 * Keeps the demo panel's accounts, sessions, orders and tickets in memory and applies the rules
 * that change them. A session opened by openSession is handed out as a token by tokenFor, and a
 * token leads back to it through sessionIdFromToken and then findSession. An order at status 0
 * moves on through markPaid, which passes the effects to applyPaidOrder, or through cancelOrder,
 * which gives back the balance spent. The find methods return null when nothing matches, while a
 * refused step throws PanelError. Nothing here takes a lock, so callers on several threads must
 * hold one, as PanelServer::withState does.
 */
#include "tools/demo-panel/panel_state.h"

#include <glib.h>

#include <algorithm>

#include "platform/json/bounded_json.h"
#include "tools/demo-panel/text_codec.h"

namespace demo {

namespace {

// Months a period adds to the plan's expiry; none for a one-time plan, which never expires.
std::optional<int> periodMonths(const std::string& period) {
  static const std::map<std::string, int> months = {
      {"month_price", 1},      {"quarter_price", 3},    {"half_year_price", 6},
      {"year_price", 12},      {"two_year_price", 24},  {"three_year_price", 36}};
  auto it = months.find(period);
  // Unknown names end here too, so applyPaidOrder treats a mistyped period as a one-time purchase.
  if (it == months.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// The match is exact, case included; "xboard" gives none.
std::optional<Flavour> flavourFromName(std::string_view name) {
  if (name == "V2Board") return Flavour::V2Board;
  if (name == "XBoard") return Flavour::XBoard;
  if (name == "XiaoV2Board") return Flavour::XiaoV2Board;
  return std::nullopt;
}

std::string flavourName(Flavour flavour) {
  switch (flavour) {
    case Flavour::XBoard: return "XBoard";
    case Flavour::XiaoV2Board: return "XiaoV2Board";
    // Leaves the switch for the shared return below, so a value outside the enum also gets a name.
    case Flavour::V2Board: break;
  }
  return "V2Board";
}

// The clock counts whole seconds since 1970 in UTC; GLib reports microseconds, hence the division.
PanelState::PanelState() : _clock([] { return static_cast<int64_t>(g_get_real_time() / G_USEC_PER_SEC); }) {}

int64_t PanelState::now() const { return _clock(); }

std::string PanelState::randomHex(size_t length) {
  // GLib's generator is seeded from the system's random source; these values only have to be
  // unguessable on a loopback demo, never to protect real accounts.
  std::string out;
  // Each UUID yields 32 hex digits once its dashes are dropped, so a length of 32 takes one round
  // and 33 takes two, with the surplus cut off below.
  while (out.size() < length) {
    gchar* uuid = g_uuid_string_random();
    for (const gchar* p = uuid; *p; ++p) {
      if (*p != '-') out.push_back(*p);
    }
    g_free(uuid);
  }
  out.resize(length);
  return out;
}

// Addresses match without regard to ASCII case; the first match wins.
Account* PanelState::findAccount(const std::string& email) {
  for (auto& a : accounts) {
    if (g_ascii_strcasecmp(a.email.c_str(), email.c_str()) == 0) return &a;
  }
  return nullptr;
}

Account* PanelState::findAccountById(int id) {
  for (auto& a : accounts) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

// For ids that must exist: a missing account throws instead of returning null, so callers can use
// the reference directly.
Account& PanelState::account(int id) {
  if (Account* a = findAccountById(id)) return *a;
  throw PanelError(500, "用户不存在");
}

Account& PanelState::addAccount(const std::string& email, const std::string& password) {
  Account a;
  a.id = _nextAccountId++;
  a.email = email;
  a.password = password;
  gchar* uuid = g_uuid_string_random();
  a.uuid = uuid;
  g_free(uuid);
  a.subscribeToken = randomHex(32);
  a.createdAt = now();
  accounts.push_back(std::move(a));
  return accounts.back();
}

Account* PanelState::accountBySubscribeToken(const std::string& token) {
  // Without this an empty token would match an account whose own token is empty.
  if (token.empty()) return nullptr;
  for (auto& a : accounts) {
    if (a.subscribeToken == token) return &a;
  }
  return nullptr;
}

Session& PanelState::openSession(int accountId, const std::string& userAgent, const std::string& ip) {
  Session s;
  s.id = randomHex(32);
  s.accountId = accountId;
  s.userAgent = userAgent;
  s.ip = ip;
  s.loginAt = now();
  sessions.push_back(std::move(s));
  return sessions.back();
}

// Three parts joined by dots, of which only the middle one carries data; sessionIdFromToken relies
// on exactly this shape.
std::string PanelState::tokenFor(const std::string& sessionId) {
  Json payload = {{"session", sessionId}};
  return "a." + base64Url(payload.dump()) + ".c";
}

std::optional<std::string> PanelState::sessionIdFromToken(const std::string& token) {
  auto first = token.find('.');
  if (first == std::string::npos) return std::nullopt;
  auto second = token.find('.', first + 1);
  // Exactly two dots are accepted: "a.x" and "a.x.c.d" both give none.
  if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) return std::nullopt;
  auto bytes = fromBase64Url(token.substr(first + 1, second - first - 1));
  if (!bytes) return std::nullopt;
  Json payload = bounded_json::parse(*bytes);
  // The checks run in this order because indexing a non-object or reading a non-string as a string
  // would throw; a malformed payload has to come back as none.
  if (!payload.is_object() || !payload.contains("session") || !payload["session"].is_string()) {
    return std::nullopt;
  }
  return payload["session"].get<std::string>();
}

Session* PanelState::findSession(const std::string& id) {
  for (auto& s : sessions) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

bool PanelState::removeSession(const std::string& id) {
  auto it = std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == id; });
  if (it == sessions.end()) return false;
  sessions.erase(it);
  return true;
}

std::vector<const Session*> PanelState::sessionsOf(int accountId) const {
  std::vector<const Session*> out;
  for (const auto& s : sessions) {
    // Expired sessions are left out here, yet findSession still returns them, so its callers must
    // look at the flag themselves.
    if (s.accountId == accountId && !s.expired) out.push_back(&s);
  }
  return out;
}

std::string PanelState::issueEmailCode(const std::string& email) {
  // The upper bound is exclusive, giving 100000 to 999999: always six digits, with no leading zero
  // to lose.
  std::string code = std::to_string(100000 + g_random_int_range(0, 900000));
  // A newer code replaces the earlier one for the same address.
  _emailCodes[email] = code;
  return code;
}

// A successful check leaves the code in place, so it keeps matching until another is issued.
bool PanelState::checkEmailCode(const std::string& email, const std::string& code) const {
  auto it = _emailCodes.find(email);
  return it != _emailCodes.end() && it->second == code;
}

std::optional<std::string> PanelState::lastEmailCode(const std::string& email) const {
  auto it = _emailCodes.find(email);
  if (it == _emailCodes.end()) return std::nullopt;
  return it->second;
}

Order& PanelState::addOrder(Order order) {
  order.createdAt = order.updatedAt = now();
  orders.push_back(std::move(order));
  return orders.back();
}

Order* PanelState::findOrder(const std::string& tradeNo) {
  for (auto& o : orders) {
    if (o.tradeNo == tradeNo) return &o;
  }
  return nullptr;
}

std::vector<Order*> PanelState::ordersOf(int accountId) {
  std::vector<Order*> out;
  // Newest first, as the panels list them.
  for (auto it = orders.rbegin(); it != orders.rend(); ++it) {
    if (it->accountId == accountId) out.push_back(&*it);
  }
  return out;
}

// Moves an order from status 0 to 3, or to 1 when complete is false, and from 1 to 3 on a later
// call. The effects are applied once, on leaving 0; the step from 1 to 3 returns before
// applyPaidOrder, since a second run would credit a deposit twice.
void PanelState::markPaid(const std::string& tradeNo, bool complete) {
  Order* order = findOrder(tradeNo);
  if (!order) throw PanelError(400, "订单不存在");
  if (order->status == 1 && complete) {
    // Paid earlier and left processing: only the activation is still to come.
    order->status = 3;
    order->updatedAt = now();
    return;
  }
  if (order->status != 0) throw PanelError(400, "订单状态已变更");
  order->status = complete ? 3 : 1;
  order->updatedAt = now();
  applyPaidOrder(*order);
}

void PanelState::applyPaidOrder(const Order& order) {
  Account& a = account(order.accountId);
  // Deposits come before the plan lookup because they need no plan.
  if (order.period == "deposit") {
    a.balance += order.getAmount;
    return;
  }
  const Plan* plan = findPlan(order.planId);
  if (!plan) return;
  // A reset clears the usage counters only; plan, expiry and commission stay as they are.
  if (order.period == "reset_price") {
    a.u = a.d = 0;
    return;
  }
  // Renewing the same plan before it runs out extends the current expiry; otherwise time counts
  // from now. With 10 days left, month_price gives 40 days, but after a change of plan 30. This
  // must be worked out before planId is overwritten, or every purchase would look like a renewal.
  int64_t base = (a.planId == plan->id && a.expiredAt && *a.expiredAt > now()) ? *a.expiredAt : now();
  a.planId = plan->id;
  a.transferEnable = plan->transferEnableGb * kGiB;
  if (auto months = periodMonths(order.period)) {
    // A month is a flat 30 days, so year_price adds 360.
    a.expiredAt = base + *months * 30 * kDay;
  } else {
    a.expiredAt.reset();
  }
  if (Account* inviter = findAccountById(a.invitedBy)) {
    // The rate is a percentage and fractions are dropped: 1999 at 10 gives 199.
    int64_t commission = order.totalAmount * inviter->commissionRate / 100;
    inviter->commissionBalance += commission;
    commissions.push_back({inviter->id, order.tradeNo, order.totalAmount, commission, now()});
  }
}

void PanelState::cancelOrder(Order& order) {
  if (order.status != 0) throw PanelError(400, "只可以取消待支付订单");
  order.status = 2;
  order.updatedAt = now();
  // Returns the part paid from the balance; the status check above keeps a second cancel from
  // returning it again.
  account(order.accountId).balance += order.balanceAmount;
}

Ticket& PanelState::openTicket(int accountId, const std::string& subject, int level, const std::string& message) {
  Ticket t;
  t.id = _nextTicketId++;
  t.accountId = accountId;
  t.subject = subject;
  t.level = level;
  t.createdAt = t.updatedAt = now();
  tickets.push_back(std::move(t));
  // Works on the stored ticket, because t has been moved from by now.
  addMessage(tickets.back(), true, message);
  return tickets.back();
}

Ticket* PanelState::findTicket(int id) {
  for (auto& t : tickets) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

void PanelState::addMessage(Ticket& ticket, bool fromUser, const std::string& text) {
  // Message ids come from one counter shared by all tickets.
  ticket.messages.push_back({_nextMessageId++, fromUser, text, now()});
  ticket.updatedAt = now();
}

void PanelState::addStaffReply(int ticketId, const std::string& text) {
  Ticket* t = findTicket(ticketId);
  if (!t) throw PanelError(400, "工单不存在");
  addMessage(*t, false, text);
}

const Plan* PanelState::findPlan(int id) const {
  for (const auto& p : plans) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// Codes match exactly, case included, unlike addresses in findAccount.
const Coupon* PanelState::findCoupon(const std::string& code) const {
  for (const auto& c : coupons) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

GiftCard* PanelState::findGiftCard(const std::string& code) {
  for (auto& g : giftCards) {
    if (g.code == code) return &g;
  }
  return nullptr;
}

const PaymentMethod* PanelState::findPaymentMethod(int id) const {
  for (const auto& m : paymentMethods) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

std::string PanelState::newTradeNo() {
  GDateTime* t = g_date_time_new_from_unix_utc(now());
  gchar* stamp = g_date_time_format(t, "%Y%m%d%H%M%S");
  // The suffix stays between 1000 and 9999, so its width is fixed; within one second, numbers
  // repeat only after 9000 orders.
  std::string tradeNo = std::string(stamp) + std::to_string(1000 + (++_tradeCounter % 9000));
  g_free(stamp);
  g_date_time_unref(t);
  return tradeNo;
}

std::string PanelState::newInviteCode(int accountId) {
  std::string code = randomHex(8);
  for (char& c : code) c = g_ascii_toupper(c);
  inviteCodes.push_back({_nextInviteId++, accountId, code, now()});
  return code;
}

}  // namespace demo
