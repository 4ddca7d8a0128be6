/*
 * Serves the panel's API, its side paths and a set of control calls with libsoup, on a thread and
 * main context of its own. A request is copied out of its message, matched against the injected
 * faults, perhaps held back, then decoded, answered, journaled and written. One mutex guards the
 * state, journal and faults, and the public methods that touch them take it, so tests can call
 * these while requests are served. The port is known once start has returned; stop joins the
 * thread before it tears the server down.
 */
#include "tools/demo-panel/panel_server.h"

#include <glib.h>
#include <algorithm>
#include <libsoup/soup.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/glib/handles.h"
#include "platform/json/bounded_json.h"
#include "tools/demo-panel/account_routes.h"
#include "tools/demo-panel/commerce_routes.h"
#include "tools/demo-panel/long_texts.h"
#include "tools/demo-panel/demo_data.h"
#include "tools/demo-panel/route_table.h"
#include "tools/demo-panel/side_routes.h"
#include "tools/demo-panel/support_routes.h"

namespace demo {

namespace {

constexpr const char* kExpiredMessage = "未登录或登陆已过期";
constexpr const char* kStaffReply = "（演示客服）已收到，我们会尽快处理。";

// Strips both ends and keeps inner slashes: "/api/v1/" becomes "api/v1", and a text of slashes
// alone becomes empty.
std::string trimSlashes(const std::string& text) {
  size_t b = text.find_first_not_of('/');
  if (b == std::string::npos) return {};
  size_t e = text.find_last_not_of('/');
  return text.substr(b, e - b + 1);
}

// Replaces invalid UTF-8 instead of throwing, as dump does by default, so odd bytes echoed from a
// request can't break the answer.
std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::map<std::string, std::string> formParams(const std::string& text) {
  std::map<std::string, std::string> out;
  // The form flag also decodes "+" as a space. Malformed text gives null, which ends as an empty
  // map.
  GHashTable* params = g_uri_parse_params(text.c_str(), -1, "&", G_URI_PARAMS_WWW_FORM, nullptr);
  if (!params) return out;
  GHashTableIter it;
  gpointer k, v;
  g_hash_table_iter_init(&it, params);
  while (g_hash_table_iter_next(&it, &k, &v)) out[static_cast<const char*>(k)] = static_cast<const char*>(v);
  // The names and values belong to the table, so they had to be copied before this.
  g_hash_table_unref(params);
  return out;
}

// What a request carries, copied out of the message so that it can wait (an injected delay)
// and be answered later.
struct Pending {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  std::string body;
  std::string contentType;
  std::string authorization;
  std::string userAgent;
  std::string remoteIp;
};

std::string header(SoupMessageHeaders* headers, const char* name) {
  const char* v = soup_message_headers_get_one(headers, name);
  // A header that wasn't sent becomes an empty text, since a string can't be made from null.
  return v ? v : "";
}

void respond(SoupServerMessage* msg, const RawReply& reply) {
  soup_server_message_set_status(msg, reply.status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  for (const auto& [name, value] : reply.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // The body is copied because the reply is gone before libsoup writes the message out.
  soup_server_message_set_response(msg, reply.contentType.c_str(), SOUP_MEMORY_COPY, reply.body.data(), reply.body.size());
}

RawReply jsonReply(int status, const Json& body) { return {status, "application/json", dumpJson(body)}; }

const char* faultName(Fault::Kind kind) {
  switch (kind) {
    case Fault::Kind::Status: return "status";
    case Fault::Kind::Html403: return "html403";
    case Fault::Kind::NonJson: return "non_json";
    case Fault::Kind::Drop: return "drop";
    case Fault::Kind::None: break;
  }
  return "delay";
}

}  // namespace

Fault Fault::withStatus(int status, std::string body) {
  Fault f;
  f.kind = Kind::Status;
  f.status = status;
  // An empty body is replaced by a JSON object with a message, so the answer still looks like a
  // panel failure.
  f.body = body.empty() ? dumpJson({{"message", "injected failure"}}) : std::move(body);
  return f;
}

Fault Fault::html403() {
  Fault f;
  f.kind = Kind::Html403;
  f.status = 403;
  return f;
}

Fault Fault::nonJson() {
  Fault f;
  f.kind = Kind::NonJson;
  f.status = 200;
  return f;
}

Fault Fault::delayed(std::chrono::milliseconds delay) {
  Fault f;
  f.delay = delay;
  return f;
}

// Has no time limit: the request stays open until releaseHeld is called or the server stops.
Fault Fault::held() {
  Fault f;
  f.hold = true;
  return f;
}

Fault Fault::dropped() {
  Fault f;
  f.kind = Kind::Drop;
  return f;
}

// The server's whole working state. The thread, the callbacks and the route handlers refer to it
// by address, so it lives behind a pointer and doesn't move.
struct PanelServer::Impl {
  explicit Impl(PanelOptions o)
      : options(std::move(o)),
        prefix(trimSlashes(options.apiPrefix)),
        password(options.demoPassword.empty() ? PanelState::randomHex(12) : options.demoPassword),
        context{state, options.flavour, "", options.mailbox, {}} {
    // The order matters: the nodes are loaded, then repeated up to the wanted count, and
    // lengthened last so that the final list is covered.
    loadDemoData(state, password);
    if (options.nodeCount) repeatDemoNodes(state, options.nodeCount);
    if (options.longTexts) lengthenDemoData(state);
    context.stock = options.stock;
    context.afterTicketReply = [this](int ticketId) { scheduleStaffReply(ticketId); };
    AccountRoutes::install(routes, context);
    CommerceRoutes::install(routes, context);
    SupportRoutes::install(routes, context);
    // Stays an empty function when there is no cipher, which tells the side routes to send plain
    // text.
    std::function<std::string(const std::string&)> encrypt;
    if (options.cipher) encrypt = options.cipher->encrypt;
    side = std::make_unique<SideRoutes>(context, prefix, options.base64Subscription, encrypt);
  }

  // Runs on the server thread. It copies what the answer needs, so a delayed request doesn't
  // depend on pointers that are valid during this call only.
  static void onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer self) {
    Pending p;
    p.method = soup_server_message_get_method(msg);
    p.path = path ? path : "/";
    if (query) {
      GHashTableIter it;
      gpointer k, v;
      g_hash_table_iter_init(&it, query);
      while (g_hash_table_iter_next(&it, &k, &v)) p.query[static_cast<const char*>(k)] = static_cast<const char*>(v);
    }
    auto bytes = glib::adopt(soup_message_body_flatten(soup_server_message_get_request_body(msg)));
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    // An empty body may come with a null pointer, which assign must not be given.
    p.body.assign(data ? data : "", size);
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    p.contentType = header(headers, "Content-Type");
    p.authorization = header(headers, "Authorization");
    p.userAgent = header(headers, "User-Agent");
    const char* host = soup_server_message_get_remote_host(msg);
    p.remoteIp = host ? host : "";
    static_cast<Impl*>(self)->dispatch(msg, std::move(p));
  }

  // The route below the API prefix, or none for a path outside it.
  std::optional<std::string> apiRoute(const std::string& path) const {
    // The closing slash keeps longer names out: with prefix "api/v1", "/api/v1/user/info" gives
    // "user/info" but "/api/v10/user/info" gives none.
    std::string head = prefix.empty() ? "/" : "/" + prefix + "/";
    if (path.rfind(head, 0) != 0) return std::nullopt;
    std::string route = path.substr(head.size());
    // Without a prefix each path would count as an API route, so only known routes do and the rest
    // is left to the side routes.
    if (prefix.empty() && !routes.find(route)) return std::nullopt;
    return route;
  }

  void dispatch(SoupServerMessage* msg, Pending p) {
    // Control calls are answered before faults are looked up, so they use up no fault and leave no
    // journal entry.
    if (options.controlRoutes && p.path.rfind("/_demo/", 0) == 0) {
      respond(msg, control(p));
      return;
    }
    std::optional<Fault> fault;
    {
      // The lock ends with this block, because delay and finish take the same mutex, which can't
      // be locked twice by one thread.
      std::lock_guard<std::mutex> lock(mutex);
      std::optional<std::string> route = apiRoute(p.path);
      // A fault set for this route goes first, and the one for the whole API is used up only when
      // there is none. A path outside the API is looked up by its full path.
      fault = takeFault(route.value_or(p.path));
      if (!fault && route) fault = takeFault(kEveryApiRoute);
    }
    if (fault && (fault->hold || fault->delay.count() > 0)) {
      delay(msg, std::move(p), *fault);
      return;
    }
    finish(msg, p, fault);
  }

  // The caller holds the lock. A positive count drops by one per use, and the fault is removed at
  // 0: with times = 2 it hits two requests. A count of 0 or below lasts until the faults are
  // cleared.
  std::optional<Fault> takeFault(const std::string& key) {
    auto it = faults.find(key);
    if (it == faults.end()) return std::nullopt;
    Fault f = it->second;
    if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
    return f;
  }

  // A request waiting for its answer. It holds its own reference to the message, so the message
  // outlives the handler call.
  struct Delayed {
    Impl* impl;
    glib::Ref<SoupServerMessage> msg;
    Pending pending;
    Fault fault;
  };

  void delay(SoupServerMessage* msg, Pending p, Fault fault) {
    // Keeps libsoup from sending an answer when the handler returns; answerAfter unpauses the
    // message later.
    soup_server_message_pause(msg);
    auto* d = new Delayed{this, glib::retain(msg), std::move(p), fault};
    d->fault.delay = std::chrono::milliseconds(0);
    d->fault.hold = false;
    if (fault.hold) {
      std::lock_guard<std::mutex> lock(mutex);
      // Filed under the route even if the fault for the whole API caught it, so heldRequests finds
      // it by the name of its route.
      held.emplace_back(apiRoute(d->pending.path).value_or(d->pending.path), d);
      return;
    }
    answerAfter(d, fault.delay);
  }

  // The timer is attached to the server's context, so the answer is made there whichever thread
  // calls this. The source owns the request and deletes it when destroyed, whether or not it has
  // fired.
  void answerAfter(Delayed* d, std::chrono::milliseconds delay) {
    auto source = glib::adopt(g_timeout_source_new(static_cast<guint>(delay.count())));
    g_source_set_callback(
        source.get(),
        [](gpointer data) -> gboolean {
          auto* d = static_cast<Delayed*>(data);
          bool stolen = d->impl->finish(d->msg.get(), d->pending, d->fault);
          // After a steal there is no connection left to write on, so the message stays paused.
          if (!stolen) soup_server_message_unpause(d->msg.get());
          return G_SOURCE_REMOVE;
        },
        d, [](gpointer data) { delete static_cast<Delayed*>(data); });
    g_source_attach(source.get(), ctx.get());
  }

  // Called from any thread: the answers go out on the server's own loop.
  void releaseHeld() {
    std::vector<std::pair<std::string, Delayed*>> out;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Takes the list out under the lock and sets the timers without it. Each request is thereby
      // handed over once, even if two threads release at the same time.
      out.swap(held);
    }
    for (auto& [route, d] : out) answerAfter(d, std::chrono::milliseconds(0));
  }

  // Answers the request; true when the connection was taken away instead (a dropped request).
  bool finish(SoupServerMessage* msg, const Pending& p, const std::optional<Fault>& fault) {
    // Held through the handler, so requests change the state one at a time. A handler must
    // therefore not call a public method that locks.
    std::lock_guard<std::mutex> lock(mutex);
    JournalEntry entry;
    entry.method = p.method;
    entry.path = p.path;
    entry.route = apiRoute(p.path).value_or("");
    entry.query = p.query;
    entry.authorization = p.authorization;
    entry.userAgent = p.userAgent;
    entry.contentType = p.contentType;
    auto body = decodeBody(p, entry.encryptedBody);
    // A body that couldn't be decoded is journaled as null, the same as none; the answer below
    // still tells the two apart.
    entry.body = body.value_or(Json(nullptr));
    if (fault && fault->kind != Fault::Kind::None) entry.fault = faultName(fault->kind);
    if (fault && fault->kind == Fault::Kind::Drop) {
      // A dropped request is journaled with status 0 and doesn't reach a handler, so it leaves the
      // state as it was.
      journal.add(std::move(entry));
      if (auto stream = glib::adopt(soup_server_message_steal_connection(msg))) {
        g_io_stream_close(stream.get(), nullptr, nullptr);
      }
      return true;
    }
    RawReply reply = answer(p, body, fault, entry);
    entry.status = reply.status;
    // Recorded before the answer goes out, so a test that has its answer will find the entry.
    journal.add(std::move(entry));
    respond(msg, reply);
    return false;
  }

  RawReply answer(const Pending& p, const std::optional<Json>& body, const std::optional<Fault>& fault,
                  JournalEntry& entry) {
    if (fault) {
      // The first three kinds return at once, without running the handler and without envelope or
      // encryption. A fault that only delays falls through to the normal answer.
      switch (fault->kind) {
        case Fault::Kind::Status: {
          // Parsed to choose the content type; outside the long-text mode the body is sent exactly
          // as given.
          Json parsed = bounded_json::parse(fault->body);
          const bool isJson = !parsed.is_discarded();
          if (isJson && options.longTexts) {
            lengthenAnswer(parsed);
            return {fault->status, "application/json", dumpJson(parsed)};
          }
          return {fault->status, isJson ? "application/json" : "text/plain; charset=utf-8", fault->body};
        }
        case Fault::Kind::Html403:
          return {403, "text/html; charset=utf-8",
                  "<html><head><title>403 Forbidden</title></head><body><center><h1>403 Forbidden</h1>"
                  "</center></body></html>\n"};
        case Fault::Kind::NonJson:
          return {200, "text/html; charset=utf-8", "<html><body><p>Service temporarily unavailable</p></body></html>\n"};
        case Fault::Kind::None:
        case Fault::Kind::Drop:
          break;
      }
    }
    if (!entry.route.empty()) {
      std::pair<int, Json> result = api(p, body, entry.route);
      // Has to come before the envelope, which may encrypt the text.
      if (options.longTexts) lengthenAnswer(result.second);
      return envelope(result);
    }
    SideRequest side{p.method, p.path, p.query};
    if (auto reply = this->side->serve(side)) return *reply;
    return {404, "text/plain; charset=utf-8", "not found\n"};
  }

  // Gives JSON null for an empty body and no value for one it can't read; the API refuses the
  // second with 400. The flag is set only when decryption and parsing both succeed.
  std::optional<Json> decodeBody(const Pending& p, bool& encrypted) const {
    encrypted = false;
    if (p.body.empty()) return Json(nullptr);
    bool plainText = p.contentType.rfind("text/plain", 0) == 0;
    // Encrypted bodies come as text/plain. If decrypting or parsing fails, the body is tried again
    // as plain JSON below.
    if (options.cipher && plainText) {
      if (auto plain = options.cipher->decrypt(p.body)) {
        Json j = bounded_json::parse(*plain);
        if (!j.is_discarded()) {
          encrypted = true;
          return j;
        }
      }
    }
    Json j = bounded_json::parse(p.body);
    if (!j.is_discarded()) return j;
    // Tried after JSON, so JSON sent under a form type is still read as JSON. Form values stay
    // texts: "a=1" gives {"a": "1"}.
    if (p.contentType.find("x-www-form-urlencoded") != std::string::npos) {
      Json form = Json::object();
      for (const auto& [k, v] : formParams(p.body)) form[k] = v;
      return form;
    }
    return std::nullopt;
  }

  // The API answer before it is written: status and the whole JSON body.
  std::pair<int, Json> api(const Pending& p, const std::optional<Json>& body, const std::string& routeName) {
    // The checks run in a fixed order: route, method, body, session, handler. An unreadable body
    // is thus refused with 400 before the token is looked at.
    const RouteTable::Route* route = routes.find(routeName);
    if (!route) return {404, {{"message", "Not Found"}}};
    if (route->method != p.method) {
      return {405, {{"message", "The " + p.method + " method is not supported for this route."}}};
    }
    if (!body) return {400, {{"message", "请求参数无法解析"}}};
    Request r;
    r.method = p.method;
    r.route = routeName;
    r.query = p.query;
    r.body = *body;
    r.userAgent = p.userAgent;
    r.remoteIp = p.remoteIp;
    r.authorization = p.authorization;
    if (route->signedIn) {
      // Token, session and account are followed in turn, and a gap at any step ends in the same
      // refusal.
      auto sid = PanelState::sessionIdFromToken(p.authorization);
      Session* session = sid ? state.findSession(*sid) : nullptr;
      Account* account = session ? state.findAccountById(session->accountId) : nullptr;
      // The stock panels refuse a missing or unknown token with 403 and their message.
      if (!account) return {options.stock ? 403 : 401, {{"message", kExpiredMessage}}};
      if (session->expired) return {session->expiryStatus, {{"message", kExpiredMessage}}};
      // These point into the state, so a handler may use them during the call, while the lock is
      // held, but must not keep them.
      r.session = session;
      r.account = account;
    }
    try {
      Json answer = {{"data", route->handler(r)}};
      // Extras are written beside "data", not into it, as with the type of a checkout. One named
      // "data" would replace the handler's result.
      for (auto& [key, value] : r.answerExtras.items()) answer[key] = value;
      return {200, answer};
    } catch (const PanelError& e) {
      Json failure = {{"message", e.what()}};
      if (!e.errors.is_null()) failure["errors"] = e.errors;
      // Stock V2Board aborts every business failure with a 500; only field checks keep theirs.
      const bool aborted = context.dialect().stockV2Board() && e.status == 400;
      // Just 400 is turned into 500 for stock V2Board; a 422 keeps its status.
      return {aborted ? 500 : e.status, failure};
    } catch (const std::exception&) {
      // The exception's own text is left out of the answer.
      return {500, {{"message", "服务器内部错误"}}};
    }
  }

  // Stock XBoard wraps every answer: {"status", "message", "data", "error"}.
  Json xboardEnvelope(int status, const Json& body) const {
    if (status >= 200 && status <= 299) {
      // An answer without "data" gets null there, so the four members are present either way.
      Json wrapped = {{"status", "success"}, {"message", "操作成功"}, {"data", body.value("data", Json())}, {"error", nullptr}};
      if (body.contains("type")) wrapped["type"] = body["type"];
      return wrapped;
    }
    return {{"status", "fail"},
            {"message", body.value("message", std::string())},
            {"data", nullptr},
            {"error", body.value("errors", Json())}};
  }

  RawReply envelope(const std::pair<int, Json>& result) const {
    // Wrapping comes before encryption, so an encrypted answer holds the envelope too. The HTTP
    // status is sent unchanged.
    std::string text = dumpJson(context.dialect().stockXBoard() ? xboardEnvelope(result.first, result.second)
                                                                : result.second);
    // Uses the same content type that marks an encrypted request in decodeBody.
    if (options.cipher) return {result.first, "text/plain; charset=utf-8", options.cipher->encrypt(text)};
    return {result.first, "application/json", text};
  }

  void scheduleStaffReply(int ticketId) {
    // A delay of zero or less turns the automatic reply off.
    if (options.staffReplyDelay.count() <= 0) return;
    struct Reply {
      Impl* impl;
      int ticketId;
    };
    auto source = glib::adopt(g_timeout_source_new(static_cast<guint>(options.staffReplyDelay.count())));
    g_source_set_callback(
        source.get(),
        [](gpointer data) -> gboolean {
          auto* r = static_cast<Reply*>(data);
          // The timer fires outside a request, so it has to take the lock itself.
          std::lock_guard<std::mutex> lock(r->impl->mutex);
          // The ticket is looked up again by id, as it may have been closed during the wait and a
          // pointer kept from before might no longer hold.
          if (Ticket* t = r->impl->state.findTicket(r->ticketId); t && !t->closed) r->impl->state.addMessage(*t, false, kStaffReply);
          return G_SOURCE_REMOVE;
        },
        new Reply{this, ticketId}, [](gpointer data) { delete static_cast<Reply*>(data); });
    g_source_attach(source.get(), ctx.get());
  }

  RawReply control(const Pending& p);

  // Caller holds the lock.
  void expire(const std::string& token, int status) {
    auto sid = PanelState::sessionIdFromToken(token);
    Session* s = sid ? state.findSession(*sid) : nullptr;
    if (!s) throw PanelError(400, "no session for that token");
    // The session is marked rather than removed, so api still finds it and can answer with the
    // status chosen here.
    s->expired = true;
    s->expiryStatus = status;
  }

  // Members are initialised in this order, whatever the constructor's list says. Prefix and
  // password read the options, and the context is built from the state and options, so both must
  // stay declared before it.
  PanelOptions options;
  std::string prefix;
  std::string password;
  // Guards the state, journal, faults, held requests and the context's base URL. It isn't
  // recursive.
  mutable std::mutex mutex;
  PanelState state;
  Journal journal;
  // Keyed by route below the prefix, by full path for what lies outside the API, or by the key for
  // the whole API.
  std::map<std::string, Fault> faults;
  // Owns its requests until releaseHeld passes them to timers, which then delete them.
  std::vector<std::pair<std::string, Delayed*>> held;  // by route, in the order they came
  PanelContext context;
  RouteTable routes;
  std::unique_ptr<SideRoutes> side;
  glib::Ref<GMainContext> ctx;
  glib::Ref<GMainLoop> loop;
  glib::Ref<SoupServer> server;
  std::thread thread;
  uint16_t port = 0;
};

RawReply PanelServer::Impl::control(const Pending& p) {
  // An empty body counts as an empty object, so calls such as GET and DELETE need not send one.
  Json body = bounded_json::parse(p.body.empty() ? "{}" : p.body);
  if (!body.is_object()) return jsonReply(400, {{"message", "a JSON object is expected"}});
  Request r;
  r.body = body;
  r.query = p.query;
  const std::string what = p.path.substr(std::string("/_demo/").size());
  // Taken once for the whole call, so the branches below use the state, journal and faults
  // directly rather than the public methods.
  std::lock_guard<std::mutex> lock(mutex);
  try {
    if (what == "journal" && p.method == "GET") return jsonReply(200, journal.toJson());
    if (what == "journal" && p.method == "DELETE") {
      journal.clear();
      return jsonReply(200, {{"data", true}});
    }
    if (what == "faults" && p.method == "DELETE") {
      faults.clear();
      return jsonReply(200, {{"data", true}});
    }
    if (what == "faults" && p.method == "POST") {
      static const std::map<std::string, Fault::Kind> kinds = {{"status", Fault::Kind::Status},
                                                               {"html403", Fault::Kind::Html403},
                                                               {"non_json", Fault::Kind::NonJson},
                                                               {"drop", Fault::Kind::Drop},
                                                               {"delay", Fault::Kind::None}};
      auto kind = kinds.find(r.text("kind"));
      if (kind == kinds.end() || r.text("route").empty()) return jsonReply(400, {{"message", "route and kind"}});
      Fault f;
      f.kind = kind->second;
      // Without a status, html403 gets 403 and the other kinds 500.
      f.status = static_cast<int>(r.integer("status").value_or(f.kind == Fault::Kind::Html403 ? 403 : 500));
      f.body = r.text("body");
      if (f.kind == Fault::Kind::Status && f.body.empty()) f.body = Fault::withStatus(f.status).body;
      f.delay = std::chrono::milliseconds(r.integer("delay_ms").value_or(0));
      // -1 keeps the fault until it is cleared or replaced.
      f.times = static_cast<int>(r.integer("times").value_or(-1));
      // A second fault for the same route replaces the first, along with what was left of its
      // count.
      faults[r.text("route")] = f;
      return jsonReply(200, {{"data", true}});
    }
    if (what == "orders/paid" && p.method == "POST") {
      state.markPaid(r.text("trade_no"), r.integer("complete").value_or(1) != 0);
      return jsonReply(200, {{"data", true}});
    }
    if (what == "tickets/reply" && p.method == "POST") {
      state.addStaffReply(static_cast<int>(r.integer("id").value_or(0)), r.text("message").empty() ? kStaffReply : r.text("message"));
      return jsonReply(200, {{"data", true}});
    }
    if (what == "sessions/expire" && p.method == "POST") {
      expire(r.text("token"), static_cast<int>(r.integer("status").value_or(401)));
      return jsonReply(200, {{"data", true}});
    }
    if (what == "mail" && p.method == "GET") {
      auto code = state.lastEmailCode(r.text("email"));
      return jsonReply(200, {{"data", code ? Json(*code) : Json(nullptr)}});
    }
  } catch (const PanelError& e) {
    return jsonReply(e.status, {{"message", e.what()}});
  }
  // A known name with the wrong method ends up here as well, so it gets 404 and not 405.
  return jsonReply(404, {{"message", "Not Found"}});
}

PanelServer::PanelServer(PanelOptions options) : _impl(std::make_unique<Impl>(std::move(options))) {}

PanelServer::~PanelServer() { stop(); }

void PanelServer::start() {
  Impl& i = *_impl;
  // A second call while the server exists does nothing.
  if (i.server) return;
  i.ctx.reset(g_main_context_new());
  i.loop.reset(g_main_loop_new(i.ctx.get(), FALSE));
  // Makes libsoup attach its sources to this context instead of the caller's. It is popped again
  // below, on the failure path too, so the caller's thread is left as it was.
  g_main_context_push_thread_default(i.ctx.get());
  i.server.reset(soup_server_new("server-header", "demo-panel", nullptr));
  soup_server_add_handler(i.server.get(), nullptr, &Impl::onRequest, &i, nullptr);
  GError* raw = nullptr;
  bool listening = soup_server_listen_local(i.server.get(), i.options.port, SOUP_SERVER_LISTEN_IPV4_ONLY, &raw);
  glib::Error error(raw);
  g_main_context_pop_thread_default(i.ctx.get());
  if (!listening) {
    std::string text = error ? error->message : "unknown error";
    // Clearing the server lets start be tried again.
    i.server.reset();
    throw std::runtime_error("demo panel: cannot listen on 127.0.0.1:" + std::to_string(i.options.port) + ": " + text);
  }
  GSList* uris = soup_server_get_uris(i.server.get());
  // Read back from the server, because port 0 in the options lets the system choose one.
  if (uris) i.port = static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  {
    std::lock_guard<std::mutex> lock(i.mutex);
    // Set before the thread starts, so the first request already sees the real address.
    i.context.baseUrl = "http://127.0.0.1:" + std::to_string(i.port);
  }
  // The reference is to the Impl object itself, which outlives this call; stop joins the thread
  // before the object goes.
  i.thread = std::thread([&i] {
    g_main_context_push_thread_default(i.ctx.get());
    g_main_loop_run(i.loop.get());
    g_main_context_pop_thread_default(i.ctx.get());
  });
}

void PanelServer::stop() {
  Impl& i = *_impl;
  // Covers a server that was never started and one already stopped, so the destructor can call
  // this in both cases.
  if (!i.thread.joinable()) return;
  // Quit from inside the loop: a quit that came before the thread entered the loop would be lost.
  auto quit = glib::adopt(g_idle_source_new());
  g_source_set_callback(
      quit.get(),
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      i.loop.get(), nullptr);
  g_source_attach(quit.get(), i.ctx.get());
  i.thread.join();
  // The server thread has ended, so this thread takes the context over to finish what is pending.
  g_main_context_push_thread_default(i.ctx.get());
  // Held answers go out (or fail on a closed connection) rather than leak.
  i.releaseHeld();
  soup_server_disconnect(i.server.get());
  i.server.reset();
  // Runs whatever is ready without blocking, including the released answers. Timers that aren't
  // due yet are not waited for.
  while (g_main_context_iteration(i.ctx.get(), FALSE)) {
  }
  g_main_context_pop_thread_default(i.ctx.get());
  i.loop.reset();
  // Goes last, after the loop and the server that use it. Timers still pending are destroyed with
  // it, and their destroy callbacks free the requests and replies they hold.
  i.ctx.reset();
}

uint16_t PanelServer::port() const { return _impl->port; }
std::string PanelServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(_impl->port); }
// Ends in exactly one slash, so a route can be appended directly: prefix "api/v1" gives
// ".../api/v1/", an empty one just "/".
std::string PanelServer::apiBase() const {
  return _impl->prefix.empty() ? baseUrl() + "/" : baseUrl() + "/" + _impl->prefix + "/";
}
const std::string& PanelServer::apiPrefix() const { return _impl->prefix; }
Flavour PanelServer::flavour() const { return _impl->options.flavour; }
std::string PanelServer::demoPassword() const { return _impl->password; }

// Returns a copy, which the caller can read while further requests are being journaled.
std::vector<JournalEntry> PanelServer::journal() const {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  return _impl->journal.entries();
}

std::vector<JournalEntry> PanelServer::journal(const std::string& route) const {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  return _impl->journal.forRoute(route);
}

void PanelServer::clearJournal() {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  _impl->journal.clear();
}

void PanelServer::setFault(const std::string& route, Fault fault) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  _impl->faults[route] = std::move(fault);
}

std::size_t PanelServer::heldRequests(const std::string& route) const {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  return static_cast<std::size_t>(std::count_if(_impl->held.begin(), _impl->held.end(),
                                                [&](const auto& h) { return h.first == route; }));
}

void PanelServer::releaseHeld() { _impl->releaseHeld(); }

void PanelServer::clearFaults() {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  _impl->faults.clear();
}

void PanelServer::setBase64Subscription(bool on) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  _impl->side->setBase64Subscription(on);
}

void PanelServer::markOrderPaid(const std::string& tradeNo, bool complete) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  _impl->state.markPaid(tradeNo, complete);
}

void PanelServer::addStaffReply(int ticketId, const std::string& text) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  _impl->state.addStaffReply(ticketId, text);
}

void PanelServer::expireToken(const std::string& token, int status) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  _impl->expire(token, status);
}

// Opens a real session in the state, so the token passes the same checks as one from a login. An
// unknown e-mail address throws.
std::string PanelServer::issueToken(const std::string& email, const std::string& userAgent) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  Account* a = _impl->state.findAccount(email);
  if (!a) throw std::invalid_argument("demo panel: no such account");
  return PanelState::tokenFor(_impl->state.openSession(a->id, userAgent, "127.0.0.1").id);
}

std::optional<std::string> PanelServer::lastEmailCode(const std::string& email) const {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  return _impl->state.lastEmailCode(email);
}

// The function runs under the lock, so it must not call a method of this server that locks, and it
// shouldn't keep the reference. Requests wait until it returns.
void PanelServer::withState(const std::function<void(PanelState&)>& fn) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  fn(_impl->state);
}

}  // namespace demo
