#pragma once
// The API routes of the demo panel: a request already unwrapped from HTTP (decrypted, decoded,
// signed in), a handler giving the "data" of the answer or throwing PanelError.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "tools/demo-panel/panel_records.h"
#include "tools/demo-panel/panel_state.h"

namespace demo {

struct Request {
  std::string method;  // upper case
  std::string route;   // below the API prefix, such as "user/info"
  std::map<std::string, std::string> query;
  Json body;  // the decoded body: an object, or null without one
  std::string userAgent;
  std::string remoteIp;
  std::string authorization;
  Account* account = nullptr;  // set on routes that need a signed-in user
  Session* session = nullptr;
  // Members a handler puts beside "data" in its answer (the stock checkout's "type").
  Json answerExtras = Json::object();

  // A parameter from the body, else from the query (panels accept both).
  std::optional<Json> param(const std::string& name) const;
  // Its text form: a text as it is, a number in decimal; empty when absent or null.
  std::string text(const std::string& name) const;
  // Its integer value when it is a number or a text of digits.
  std::optional<int64_t> integer(const std::string& name) const;
};

using Handler = std::function<Json(Request&)>;

// What the routes share: the kept state, the flavour and where the panel can be reached.
struct PanelContext {
  PanelState& state;
  Flavour flavour;
  std::string baseUrl;  // "http://127.0.0.1:<port>"
  // The demo's mailbox: verification codes go here instead of out to the world.
  std::function<void(const std::string& email, const std::string& code)> mailbox;
  // Run after a user's ticket reply, so the demo can have its staff answer.
  std::function<void(int ticketId)> afterTicketReply;
  bool stock = false;

  Dialect dialect() const { return {flavour, stock}; }
};

// A handler that calls fn with the context.
Handler withContext(PanelContext& context, Json (*fn)(PanelContext&, Request&));

class RouteTable {
 public:
  struct Route {
    std::string method;
    bool signedIn = false;
    Handler handler;
  };

  void add(const std::string& method, const std::string& path, bool signedIn, Handler handler);
  // The route for a path, whatever its method; none when the path is unknown.
  const Route* find(const std::string& path) const;

 private:
  std::map<std::string, Route> _routes;
};

// Throws the 422 answer of a missing or empty field, as the panels' validators do.
void requireField(const Request& request, const std::string& name, const std::string& message);

}  // namespace demo
