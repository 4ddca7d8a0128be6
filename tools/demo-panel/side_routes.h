#pragma once
// What the demo panel serves beside the API, standing in for the outside services a deployment
// points the client at: the subscription text, a DNS-over-HTTPS resolver and candidate lists for
// route discovery, rule-set files, the two IP-location services, map tiles, the payment page and an index.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/demo-panel/route_table.h"

namespace demo {

struct RawReply {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct SideRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
};

class SideRoutes {
 public:
  // encrypt: the password-format encryption when the panel serves encrypted bodies, else empty.
  SideRoutes(PanelContext& context, std::string apiPrefix, bool base64Subscription,
             std::function<std::string(const std::string&)> encrypt);

  // The answer for a path outside the API, or none when nothing lives there.
  std::optional<RawReply> serve(const SideRequest& request);

  void setBase64Subscription(bool on) { _base64Subscription = on; }

 private:
  RawReply subscription(const SideRequest& request, const std::string& token, int unknownStatus);
  RawReply dnsAnswer(const SideRequest& request);
  RawReply candidates(bool json, bool encrypted);
  RawReply payPage(const SideRequest& request, const std::string& tradeNo);
  RawReply index();

  PanelContext& _context;
  std::string _apiPrefix;
  bool _base64Subscription;
  std::function<std::string(const std::string&)> _encrypt;
};

}  // namespace demo
