#pragma once
// A panel server on 127.0.0.1 with demo data, for tests and the demo. It runs on a thread of its
// own with its own main context, so a test (or the client under test) can talk to it with
// blocking or asynchronous HTTP alike; every public operation is safe from any thread.
//
// The API answers as the panels do: {"data": ...} with 200 on success, {"message": ...} (and
// "errors" for a field check) with 400/422/500 on a business failure, 401 for a missing or
// expired session; in stock mode as the flavour's stock release answers instead. Encrypted
// bodies in both directions when a cipher is given.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/demo-panel/journal.h"
#include "tools/demo-panel/panel_records.h"
#include "tools/demo-panel/panel_state.h"

namespace demo {

// The password format of the panel API, kept behind a seam: the program wires the client's own
// implementation, tests may give any reversible pair.
struct BodyCipher {
  std::function<std::string(const std::string& plain)> encrypt;
  // The plain text, or none when the text is not in the format (then it is read as it is).
  std::function<std::optional<std::string>(const std::string& text)> decrypt;
};

// A failure injected on one route (a path below the API prefix such as "user/info", or a whole
// path outside it such as "/sub"), or on every API route without a fault of its own
// (kEveryApiRoute).
inline constexpr const char* kEveryApiRoute = "*";
struct Fault {
  enum class Kind { None, Status, Html403, NonJson, Drop };
  Kind kind = Kind::None;
  int status = 500;
  std::string body;                     // Status: sent as it stands
  std::chrono::milliseconds delay{0};   // waited before answering, whatever the kind
  bool hold = false;                    // answered only once releaseHeld() is called
  int times = -1;                       // how many requests it shapes; -1 for all

  static Fault withStatus(int status, std::string body = {});
  static Fault html403();
  static Fault nonJson();
  static Fault delayed(std::chrono::milliseconds delay);
  // The request is kept unanswered until the test lets it go: a test that must act while a
  // request is out (close its screen, say) waits for heldRequests() instead of for a time.
  static Fault held();
  static Fault dropped();
};

struct PanelOptions {
  uint16_t port = 0;  // 0: any free port
  std::string apiPrefix = "api/v1";
  Flavour flavour = Flavour::V2Board;
  // Answers shaped like the flavour's stock release rather than the fork the client targets:
  // V2Board's business failures as HTTP 500 with their message, 403 with a JSON message for a
  // missing or unknown token, XBoard's envelope, its query-less subscription path and its other
  // shapes (see Dialect).
  bool stock = false;
  std::string demoPassword;  // empty: a random one
  std::optional<BodyCipher> cipher;
  bool base64Subscription = true;
  // How many nodes the panel hands out, the demo's seven repeated in turn; 0: the seven.
  std::size_t nodeCount = 0;
  // After a user's ticket reply the demo's staff answer after this long; zero: never by itself.
  std::chrono::milliseconds staffReplyDelay{0};
  // Receives the verification codes the panel "mails".
  std::function<void(const std::string& email, const std::string& code)> mailbox;
  // Every text the panel sends made long and unbroken (long_texts.h), for a walk that checks how
  // the screens take such texts.
  bool longTexts = false;
  // The control routes under "/_demo/" (journal, faults, hooks) for tools in other processes.
  bool controlRoutes = true;
};

class PanelServer {
 public:
  explicit PanelServer(PanelOptions options = {});
  ~PanelServer();
  PanelServer(const PanelServer&) = delete;
  PanelServer& operator=(const PanelServer&) = delete;

  // Binds 127.0.0.1 and starts serving; throws std::runtime_error when the port is taken.
  void start();
  void stop();

  uint16_t port() const;
  std::string baseUrl() const;  // "http://127.0.0.1:<port>"
  std::string apiBase() const;  // baseUrl + "/" + prefix + "/"
  const std::string& apiPrefix() const;
  Flavour flavour() const;
  std::string demoPassword() const;

  std::vector<JournalEntry> journal() const;
  std::vector<JournalEntry> journal(const std::string& route) const;
  void clearJournal();

  void setFault(const std::string& route, Fault fault);
  // Requests to the route kept unanswered by a held fault, and their release (answered as the
  // route would answer them, and journaled then).
  std::size_t heldRequests(const std::string& route) const;
  void releaseHeld();
  void clearFaults();
  void setBase64Subscription(bool on);

  // Control hooks.
  void markOrderPaid(const std::string& tradeNo, bool complete = true);
  void addStaffReply(int ticketId, const std::string& text);
  // Later requests with this token answer 401, or 403 with a JSON body when a test asks.
  void expireToken(const std::string& token, int status = 401);
  // A signed-in session for the account, as a login would give, without a request.
  std::string issueToken(const std::string& email, const std::string& userAgent = "demo");
  std::optional<std::string> lastEmailCode(const std::string& email) const;
  // Runs fn on the kept state under the server's lock.
  void withState(const std::function<void(PanelState&)>& fn);

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

}  // namespace demo
