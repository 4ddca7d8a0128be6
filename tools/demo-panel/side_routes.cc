/*
 * Answers the paths outside the API: serve compares the path with the known forms in turn and
 * hands it to the matching builder, or returns none when nothing matches. Subscriptions and
 * payment pages work on the shared panel state, and a payment changes it, so calls need the same
 * lock as the API routes. Whether an encrypt function was given decides if the DNS answer is
 * encrypted and if the encrypted candidate list exists.
 */
#include "tools/demo-panel/side_routes.h"

#include <glib.h>

#include "tools/demo-panel/map_tiles.h"
#include "tools/demo-panel/node_links.h"
#include "tools/demo-panel/text_codec.h"

namespace demo {

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
  // The size test must come first, since the unsigned subtraction would wrap for a text shorter
  // than the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The title is escaped here but the body goes in as markup, so callers escape any value they put
// into it.
RawReply html(int status, const std::string& title, const std::string& body) {
  return {status, "text/html; charset=utf-8",
          "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
              "</title></head><body><h1>" + htmlEscape(title) + "</h1>" + body + "</body></html>\n"};
}

RawReply json(const Json& value, const std::string& type = "application/json") {
  // With the replace handler, invalid UTF-8 turns into replacement characters; the default handler
  // would make dump throw.
  return {200, type, value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// Not a real rule set: the magic and the name are enough for the client's download check, and
// the stand-in core does not read it.
RawReply ruleSet(const std::string& name) {
  std::string bytes = std::string("SRS\x01", 4) + "demo rule set " + name + "\n";
  // Brings each reply to exactly 64 bytes: "geoip-cn" gives 27 bytes and zeros fill the rest. A
  // name longer than 45 characters would be cut.
  bytes.resize(64, '\0');
  return {200, "application/octet-stream", bytes};
}

}  // namespace

// The context is kept by reference, so it must outlive this object.
SideRoutes::SideRoutes(PanelContext& context, std::string apiPrefix, bool base64Subscription,
                       std::function<std::string(const std::string&)> encrypt)
    : _context(context), _apiPrefix(std::move(apiPrefix)), _base64Subscription(base64Subscription),
      _encrypt(std::move(encrypt)) {}

std::optional<RawReply> SideRoutes::serve(const SideRequest& r) {
  const std::string& p = r.path;
  if (p == "/" || p.empty()) return index();
  if (p == "/sub") {
    auto token = r.query.find("token");
    return subscription(r, token == r.query.end() ? std::string() : token->second, 404);
  }
  // Stock XBoard's form: the token is the last path segment, and a wrong one is refused.
  if (p.rfind("/s/", 0) == 0) return subscription(r, p.substr(3), 403);
  if (p == "/dns-query" || p == "/resolve") return dnsAnswer(r);
  if (p == "/candidates") return candidates(false, false);
  if (p == "/candidates.json") return candidates(true, false);
  if (p == "/candidates.enc") {
    // Without encryption this path counts as unknown. The test also protects candidates, which
    // calls _encrypt unconditionally when asked for the encrypted form, and calling an empty
    // std::function throws.
    if (!_encrypt) return std::nullopt;
    return candidates(true, true);
  }
  // Only the ending counts, so the rule sets are found below any directory, such as
  // /rules/geoip-cn.srs.
  if (endsWith(p, "/geoip-cn.srs")) return ruleSet("geoip-cn");
  if (endsWith(p, "/geosite-cn.srs")) return ruleSet("geosite-cn");
  if (p == "/json/" || p == "/json") {
    return json({{"query", "127.0.0.1"}, {"lat", 35.6895}, {"lon", 139.6917}, {"country", "日本"}, {"city", "东京"}});
  }
  if (p == "/geoip") {
    return json({{"ip", "127.0.0.1"}, {"latitude", 35.6895}, {"longitude", 139.6917}, {"country", "Japan"},
                 {"city", "Tokyo"}});
  }
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  if (p.rfind("/tiles/", 0) == 0) {
    auto png = mapTilePng(p);
    if (!png) return RawReply{404, "text/plain; charset=utf-8", "no such tile\n"};
    return RawReply{200, "image/png", std::move(*png)};
  }
  const std::string payPrefix = "/demo/pay/";
  if (p.rfind(payPrefix, 0) == 0) return payPage(r, p.substr(payPrefix.size()));
  return std::nullopt;
}

RawReply SideRoutes::subscription(const SideRequest& r, const std::string& token, int unknownStatus) {
  // An empty token is refused before the lookup, whatever tokens the accounts hold.
  Account* account = token.empty() ? nullptr : _context.state.accountBySubscribeToken(token);
  if (!account) return {unknownStatus, "text/plain; charset=utf-8", unknownStatus == 403 ? "forbidden\n" : "not found\n"};
  bool encoded = _base64Subscription;
  // The query overrides the panel's default in both directions: "plain" turns encoding off, any
  // other value turns it on, and leaving the parameter out keeps the default.
  if (auto e = r.query.find("encoding"); e != r.query.end()) encoded = e->second != "plain";
  RawReply reply{200, "text/plain; charset=utf-8", subscriptionText(_context.state.nodes, *account, encoded, _context.stock,
                                                                           _context.state.extraLinks)};
  // An account without an expiry time reports expire=0.
  std::string info = "upload=" + std::to_string(account->u) + "; download=" + std::to_string(account->d) +
                     "; total=" + std::to_string(account->transferEnable) +
                     "; expire=" + std::to_string(account->expiredAt.value_or(0));
  reply.headers.push_back({"subscription-userinfo", info});
  return reply;
}

RawReply SideRoutes::dnsAnswer(const SideRequest& r) {
  auto name = r.query.count("name") ? r.query.at("name") : std::string();
  // Adds the root dot, so "a.example" becomes "a.example."; an empty name is left alone because
  // back() on an empty string is undefined.
  std::string fqdn = name.empty() || name.back() == '.' ? name : name + ".";
  std::string data = _encrypt ? _encrypt(_context.baseUrl) : _context.baseUrl;
  // Type 16 is a TXT record, given whatever type the query asked for. The data carries its own
  // quotes inside the JSON string, so a client has to strip them after parsing.
  Json answer = {{"Status", 0},
                 {"TC", false},
                 {"RD", true},
                 {"RA", true},
                 {"AD", false},
                 {"CD", false},
                 {"Question", Json::array({{{"name", fqdn}, {"type", 16}}})},
                 {"Answer", Json::array({{{"name", fqdn}, {"type", 16}, {"TTL", 300}, {"data", "\"" + data + "\""}}})}};
  return json(answer, "application/dns-json");
}

RawReply SideRoutes::candidates(bool asJson, bool encrypted) {
  // The same base twice, once with a trailing slash: a client probes it only once.
  const std::string& base = _context.baseUrl;
  // In the plain form the second line ends in "/,", so a reader has to cope with a stray comma as
  // well as the slash.
  std::string text = asJson ? Json::array({base, base + "/"}).dump() : base + "\n" + base + "/,\n";
  if (encrypted) text = _encrypt(text);
  // Encrypted output is labelled as plain text even when the text underneath is JSON.
  return {200, asJson && !encrypted ? "application/json" : "text/plain; charset=utf-8", text};
}

RawReply SideRoutes::payPage(const SideRequest& r, const std::string& tradeNo) {
  Order* order = _context.state.findOrder(tradeNo);
  if (!order) return html(404, "订单不存在", "");
  // The status is not checked here because markPaid throws for an order already settled. A
  // repeated POST therefore ends in the 400 page, while a GET of the same order gets the "already
  // handled" page below.
  if (r.method == "POST") {
    try {
      _context.state.markPaid(tradeNo);
    } catch (const PanelError& e) {
      return html(400, e.what(), "");
    }
    return html(200, "支付成功（演示）", "<p>订单 " + htmlEscape(tradeNo) + " 已支付，可以回到客户端了。</p>");
  }
  if (order->status != 0) return html(200, "订单已处理", "<p>订单 " + htmlEscape(tradeNo) + " 无需再支付。</p>");
  char amount[32];
  int64_t due = order->totalAmount + order->handlingAmount;
  // Integer division keeps the amount exact, and the padding keeps the zero: 1900 plus a fee of 5
  // fen prints as 19.05.
  g_snprintf(amount, sizeof amount, "%lld.%02lld", static_cast<long long>(due / 100), static_cast<long long>(due % 100));
  // The form has no action, so the browser posts to the same address and comes back to this method
  // with the same trade number.
  return html(200, "演示付款页",
              "<p>订单 " + htmlEscape(tradeNo) + "，应付 ¥" + amount + "。这里不会扣任何钱。</p>"
              "<form method=\"post\"><button type=\"submit\">确认支付（演示）</button></form>");
}

RawReply SideRoutes::index() {
  return html(200, "演示面板",
              "<p>这是运行在本机的演示面板。API 前缀：<code>/" + htmlEscape(_apiPrefix) + "</code>。</p>");
}

}  // namespace demo
