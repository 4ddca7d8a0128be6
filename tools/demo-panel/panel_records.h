#pragma once
// The records the demo panel keeps, in its own shape; the routes write them out in the shape of
// the panel flavour being served.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace demo {

using Json = nlohmann::json;

// Units of the records' traffic quotas (bytes) and times (Unix seconds).
inline constexpr int64_t kGiB = 1024LL * 1024 * 1024;
inline constexpr int64_t kDay = 86400;

enum class Flavour { V2Board, XBoard, XiaoV2Board };

std::optional<Flavour> flavourFromName(std::string_view name);
std::string flavourName(Flavour flavour);

// How answers are shaped: by the flavour, and either as the fork the client targets (the
// default) or as the flavour's stock release does (`stock`): V2Board's business failures as
// HTTP 500, XBoard's answer envelope and query-less subscription path, and the like.
struct Dialect {
  Dialect(Flavour flavour, bool stock = false) : flavour(flavour), stock(stock) {}
  Flavour flavour;
  bool stock;
  bool stockXBoard() const { return stock && flavour == Flavour::XBoard; }
  bool stockV2Board() const { return stock && flavour != Flavour::XBoard; }
};

// A business failure: the routes turn it into a 400/422/500 answer with "message" (and
// "errors" for a field check), as the real panels do.
struct PanelError : std::runtime_error {
  PanelError(int status, const std::string& message, Json errors = nullptr)
      : std::runtime_error(message), status(status), errors(std::move(errors)) {}
  int status;
  Json errors;
};

struct Account {
  int id = 0;
  std::string email;
  std::string password;
  std::string uuid;
  std::string subscribeToken;
  int64_t balance = 0;            // fen
  int64_t commissionBalance = 0;  // fen
  int commissionRate = 10;        // percent
  std::optional<int> planId;
  std::optional<int64_t> expiredAt;
  int64_t u = 0;
  int64_t d = 0;
  int64_t transferEnable = 0;  // bytes
  std::optional<int> resetDay;
  int autoRenewal = 0;
  int invitedBy = 0;
  int64_t createdAt = 0;
};

struct Session {
  std::string id;
  int accountId = 0;
  std::string ip;
  std::string userAgent;
  int64_t loginAt = 0;
  // Set by the expiry hook: requests with this session's token get expiryStatus (401, or a 403
  // when a test asks for one).
  bool expired = false;
  int expiryStatus = 401;
};

struct Plan {
  int id = 0;
  std::string name;
  std::string content;
  int64_t transferEnableGb = 0;
  int renew = 1;
  int sort = 0;
  std::map<std::string, int64_t> prices;  // period key ("month_price"...) -> fen
};

struct Order {
  std::string tradeNo;
  int accountId = 0;
  int planId = 0;
  std::string period;
  int status = 0;  // 0 pending, 1 processing, 2 cancelled, 3 completed, 4 credited
  int64_t totalAmount = 0;
  int64_t balanceAmount = 0;
  int64_t discountAmount = 0;
  int64_t surplusAmount = 0;
  int64_t refundAmount = 0;
  int64_t handlingAmount = 0;
  int64_t bonus = 0;
  int64_t getAmount = 0;
  std::optional<int> paymentId;
  std::string couponCode;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
};

struct Coupon {
  int id = 0;
  std::string code;
  std::string name;
  int type = 1;  // 1 a fixed amount in fen, 2 a percentage
  int64_t value = 0;
  std::vector<std::string> limitPeriod;  // empty: every period
  std::vector<int> limitPlanIds;         // empty: every plan
};

struct GiftCard {
  std::string code;
  int type = 1;  // 1 balance (fen), 2 duration (days), 3 traffic (GB), 4 traffic reset, 5 plan
  int64_t value = 0;
  int planId = 0;
  bool expired = false;
  bool notYetValid = false;
  int usesLeft = 1;
  std::set<int> usedBy;
};

struct TicketMessage {
  int id = 0;
  bool fromUser = true;
  std::string text;
  int64_t at = 0;
};

struct Ticket {
  int id = 0;
  int accountId = 0;
  std::string subject;
  int level = 0;
  bool closed = false;
  std::vector<TicketMessage> messages;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
};

struct InviteCode {
  int id = 0;
  int accountId = 0;
  std::string code;
  int64_t createdAt = 0;
};

struct CommissionRecord {
  int accountId = 0;
  std::string tradeNo;
  int64_t orderAmount = 0;
  int64_t getAmount = 0;
  int64_t createdAt = 0;
};

struct TrafficRecord {
  int accountId = 0;
  int64_t u = 0;
  int64_t d = 0;
  int64_t recordAt = 0;
  Json serverRate;  // kept as the panel sends it: a number or a text
};

struct PaymentMethod {
  int id = 0;
  std::string name;
  std::string payment;
  std::optional<int64_t> feeFixed;    // fen
  std::optional<double> feePercent;  // percent of the amount
  // What the checkout answers: a payment link; true, settling the order at once; a QR payload
  // (type 0); a declined charge (type 2, false). The type goes beside "data".
  enum class Checkout { link, instant, qrCode, declined };
  Checkout checkout = Checkout::link;
};

struct Notice {
  int id = 0;
  std::string title;
  std::string content;
  bool show = true;
  Json tags;  // a list, or a text holding a JSON list, as panels send both
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
};

// One node of the demo data set; the routes write it as a panel server record of either shape
// and as a share link.
struct DemoNode {
  std::string scheme;  // vmess, vless, trojan, ss, hysteria2, hy2, anytls
  std::string name;
  int port = 0;
  Json rate;
};

}  // namespace demo
