#pragma once
// Everything the demo panel remembers between requests: accounts, sessions, orders, tickets and
// the catalogue. Not thread-safe on its own; PanelServer holds the lock around every use.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/demo-panel/panel_records.h"

namespace demo {

class PanelState {
 public:
  PanelState();

  // Wall time in unix seconds; tests may pin it.
  int64_t now() const;
  void setClock(std::function<int64_t()> clock) { _clock = std::move(clock); }

  Account* findAccount(const std::string& email);
  Account* findAccountById(int id);
  Account& account(int id);
  Account& addAccount(const std::string& email, const std::string& password);
  Account* accountBySubscribeToken(const std::string& token);

  // Sessions and their tokens: "a." + base64url of {"session": id} + ".c".
  Session& openSession(int accountId, const std::string& userAgent, const std::string& ip);
  static std::string tokenFor(const std::string& sessionId);
  static std::optional<std::string> sessionIdFromToken(const std::string& token);
  Session* findSession(const std::string& id);
  bool removeSession(const std::string& id);
  std::vector<const Session*> sessionsOf(int accountId) const;

  // Verification codes, "sent" to the demo's own mailbox.
  std::string issueEmailCode(const std::string& email);
  bool checkEmailCode(const std::string& email, const std::string& code) const;
  std::optional<std::string> lastEmailCode(const std::string& email) const;

  Order& addOrder(Order order);
  Order* findOrder(const std::string& tradeNo);
  std::vector<Order*> ordersOf(int accountId);
  // Settles a pending order: the plan or the balance is credited, the status moves to 3
  // (completed), or to 1 (processing) when complete is false; a processing order can then be
  // completed. Throws PanelError when the order is unknown or already settled.
  void markPaid(const std::string& tradeNo, bool complete = true);
  // Cancels a pending order and gives back the balance it had taken.
  void cancelOrder(Order& order);

  Ticket& openTicket(int accountId, const std::string& subject, int level, const std::string& message);
  Ticket* findTicket(int id);
  void addMessage(Ticket& ticket, bool fromUser, const std::string& text);
  void addStaffReply(int ticketId, const std::string& text);

  const Plan* findPlan(int id) const;
  const Coupon* findCoupon(const std::string& code) const;
  GiftCard* findGiftCard(const std::string& code);
  const PaymentMethod* findPaymentMethod(int id) const;

  std::string newTradeNo();
  std::string newInviteCode(int accountId);
  static std::string randomHex(size_t length);

  // The catalogue and the rest of the kept data, filled by loadDemoData(). Deques keep the
  // references handed out stable while records are added.
  std::deque<Account> accounts;
  std::deque<Session> sessions;
  std::vector<Plan> plans;
  std::deque<Order> orders;
  std::vector<Coupon> coupons;
  std::vector<GiftCard> giftCards;
  std::deque<Ticket> tickets;
  std::vector<InviteCode> inviteCodes;
  std::vector<CommissionRecord> commissions;
  std::vector<TrafficRecord> trafficLog;
  std::vector<PaymentMethod> paymentMethods;
  std::vector<Notice> notices;
  std::vector<DemoNode> nodes;
  // Share links the subscription text carries as they are, after the demo nodes' own.
  std::vector<std::string> extraLinks;
  bool withdrawClosed = false;
  std::vector<std::string> withdrawMethods;
  Json siteConfig = Json::object();

 private:
  void applyPaidOrder(const Order& order);

  std::function<int64_t()> _clock;
  std::map<std::string, std::string> _emailCodes;
  int _nextAccountId = 1;
  int _nextTicketId = 1;
  int _nextMessageId = 1;
  int _nextInviteId = 1;
  int _tradeCounter = 0;
};

}  // namespace demo
