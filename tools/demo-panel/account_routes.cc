/*
 * Answers the requests about signing in, registering and the signed-in account's own records. Each
 * handler takes the shared panel context and the request, returns the answer's data as JSON and
 * throws PanelError to refuse. install binds the handlers to their routes. The handlers that
 * dereference r.account do so without a null test, so their routes must keep the flag true; the
 * ones added with false find the account themselves or need none. Changes go straight into
 * c.state, where the next request sees them.
 */
#include "tools/demo-panel/account_routes.h"

#include "tools/demo-panel/node_links.h"
#include "tools/demo-panel/record_json.h"

namespace demo {

namespace {

// Last step of both login and registerAccount, so the two answer in the same shape. The two tokens
// differ: "token" is the account's subscribe token, which getSubscribe puts into the link and
// appVersion looks up, while "auth_data" is derived from the session's id.
Json signIn(PanelContext& c, Account& account, const Request& r) {
  Session& session = c.state.openSession(account.id, r.userAgent, r.remoteIp);
  std::string token = PanelState::tokenFor(session.id);
  return {{"token", account.subscribeToken}, {"is_admin", 0}, {"auth_data", token}};
}

Json login(PanelContext& c, Request& r) {
  requireField(r, "email", "邮箱不能为空");
  requireField(r, "password", "密码不能为空");
  Account* account = c.state.findAccount(r.text("email"));
  // An unknown address and a wrong password share one message, so the answer does not tell which
  // it was. The null test has to stay first, as the comparison dereferences the account.
  if (!account || account->password != r.text("password")) throw PanelError(400, "邮箱或密码错误");
  return signIn(c, *account, r);
}

// The account is added only after the last check that can refuse, so a rejected registration
// leaves no account behind.
Json registerAccount(PanelContext& c, Request& r) {
  requireField(r, "email", "邮箱不能为空");
  requireField(r, "password", "密码不能为空");
  const std::string email = r.text("email");
  if (email.find('@') == std::string::npos) {
    // For a 422 the third argument maps the field's name to an array of messages, beside the
    // general message.
    throw PanelError(422, "邮箱格式不正确", Json{{"email", Json::array({"邮箱格式不正确"})}});
  }
  if (r.text("password").size() < 8) {
    throw PanelError(422, "密码必须大于8个字符", Json{{"password", Json::array({"密码必须大于8个字符"})}});
  }
  const Json& site = c.state.siteConfig;
  // A missing setting counts as 0, and the code is then not looked at at all.
  if (site.value("is_email_verify", 0) == 1 && !c.state.checkEmailCode(email, r.text("email_code"))) {
    throw PanelError(400, "邮箱验证码有误");
  }
  // 0 means both "no inviter" and, after the search, "no such code", so an account that owns
  // invite codes must not have the id 0.
  int inviter = 0;
  const std::string inviteCode = r.text("invite_code");
  if (!inviteCode.empty()) {
    for (const auto& code : c.state.inviteCodes) {
      if (code.code == inviteCode) inviter = code.accountId;
    }
    if (!inviter) throw PanelError(400, "邀请码无效");
  } else if (site.value("is_invite_force", 0) == 1) {
    throw PanelError(400, "必须使用邀请码才可以注册");
  }
  if (c.state.findAccount(email)) throw PanelError(400, "邮箱已在系统中存在");
  Account& account = c.state.addAccount(email, r.text("password"));
  account.invitedBy = inviter;
  return signIn(c, account, r);
}

Json sendEmailVerify(PanelContext& c, Request& r) {
  requireField(r, "email", "邮箱不能为空");
  const std::string email = r.text("email");
  std::string code = c.state.issueEmailCode(email);
  // The mailbox callback is optional; without one the code is still issued and the answer is still
  // true.
  if (c.mailbox) c.mailbox(email, code);
  return true;
}

Json forget(PanelContext& c, Request& r) {
  requireField(r, "email", "邮箱不能为空");
  requireField(r, "password", "密码不能为空");
  requireField(r, "email_code", "邮箱验证码不能为空");
  Account* account = c.state.findAccount(r.text("email"));
  // The code is judged before the account's existence, so an unknown address with a wrong code
  // gets the message about the code.
  if (!c.state.checkEmailCode(r.text("email"), r.text("email_code"))) throw PanelError(400, "邮箱验证码有误");
  if (!account) throw PanelError(400, "该邮箱不存在系统中");
  account->password = r.text("password");
  return true;
}

Json userInfo(PanelContext& c, Request& r) {
  // Without a session the current time stands in for the sign-in time.
  return accountInfoJson(*r.account, c.dialect(), r.session ? r.session->loginAt : c.state.now());
}

Json updateUser(PanelContext& c, Request& r) {
  // Only 0 and 1 are accepted. A request without the field changes nothing and still answers true.
  if (auto v = r.integer("auto_renewal")) {
    if (*v != 0 && *v != 1) throw PanelError(422, "参数错误", Json{{"auto_renewal", Json::array({"参数错误"})}});
    r.account->autoRenewal = static_cast<int>(*v);
  }
  return true;
}

Json changePassword(PanelContext& c, Request& r) {
  requireField(r, "old_password", "旧密码不能为空");
  requireField(r, "new_password", "新密码不能为空");
  if (r.text("new_password").size() < 8) {
    throw PanelError(422, "密码必须大于8个字符", Json{{"new_password", Json::array({"密码必须大于8个字符"})}});
  }
  if (r.account->password != r.text("old_password")) throw PanelError(400, "旧密码有误");
  r.account->password = r.text("new_password");
  return true;
}

Json getSubscribe(PanelContext& c, Request& r) {
  const Account& a = *r.account;
  // Stays null for an account without a plan. Where a deleted plan is tolerated it is null too,
  // while "plan_id" below still gives the old id.
  Json plan = nullptr;
  if (a.planId) {
    if (const Plan* p = c.state.findPlan(*a.planId)) plan = planJson(*p, c.dialect());
    // Stock panels refuse the whole answer when the user's plan was deleted.
    else if (c.stock) throw PanelError(400, "订阅计划不存在");
  }
  // Stock XBoard's subscription link is a path without a query.
  const std::string subscribeUrl = c.dialect().stockXBoard() ? c.baseUrl + "/s/" + a.subscribeToken
                                                             : c.baseUrl + "/sub?token=" + a.subscribeToken;
  // Absent optional values are sent as null, not left out, so the keys are the same for every
  // account. The next reset is counted from the moment of the request: a reset day of 12 gives now
  // + 12 * kDay.
  return {{"plan_id", a.planId ? Json(*a.planId) : Json(nullptr)},
          {"token", a.subscribeToken},
          {"expired_at", a.expiredAt ? Json(*a.expiredAt) : Json(nullptr)},
          {"u", a.u},
          {"d", a.d},
          {"transfer_enable", a.transferEnable},
          {"email", a.email},
          {"uuid", a.uuid},
          {"device_limit", nullptr},
          {"speed_limit", nullptr},
          {"next_reset_at", a.resetDay ? Json(c.state.now() + *a.resetDay * kDay) : Json(nullptr)},
          {"plan", plan},
          {"subscribe_url", subscribeUrl},
          {"reset_day", a.resetDay ? Json(*a.resetDay) : Json(nullptr)}};
}

Json notices(PanelContext& c, Request&) {
  Json list = Json::array();
  for (const auto& n : c.state.notices) {
    // Hidden notices are sent as well, marked by "show": a boolean for stock XBoard, 1 or 0 for
    // the others.
    list.push_back({{"id", n.id},
                    {"title", n.title},
                    {"content", n.content},
                    {"show", c.dialect().stockXBoard() ? Json(n.show) : Json(n.show ? 1 : 0)},
                    {"img_url", nullptr},
                    {"tags", n.tags},
                    {"created_at", n.createdAt},
                    {"updated_at", n.updatedAt}});
  }
  return list;
}

Json trafficLog(PanelContext& c, Request& r) {
  Json list = Json::array();
  for (const auto& t : c.state.trafficLog) {
    // The log is one list for all accounts, so the entries of others are skipped here.
    if (t.accountId != r.account->id) continue;
    list.push_back({{"user_id", t.accountId}, {"u", t.u}, {"d", t.d}, {"record_at", t.recordAt},
                    {"server_rate", t.serverRate}});
  }
  return list;
}

Json activeSessions(PanelContext& c, Request& r) {
  // Stock XBoard lists the sessions without their ids.
  const bool list = c.dialect().stockXBoard();
  // The other dialects key each entry by its session id, the value removeActiveSession asks for.
  // Choosing the container before the loop makes an account without sessions answer [] or {} and
  // not null.
  Json sessions = list ? Json::array() : Json::object();
  for (const Session* s : c.state.sessionsOf(r.account->id)) {
    Json entry = {{"ip", s->ip}, {"login_at", s->loginAt}, {"ua", s->userAgent}};
    if (list) sessions.push_back(std::move(entry));
    else sessions[s->id] = std::move(entry);
  }
  return sessions;
}

Json removeActiveSession(PanelContext& c, Request& r) {
  requireField(r, "session_id", "会话不能为空");
  Session* s = c.state.findSession(r.text("session_id"));
  // A session of another account is treated like an unknown one: the answer is false, not an
  // error, and nothing is removed.
  if (!s || s->accountId != r.account->id) return false;
  return c.state.removeSession(s->id);
}

Json appVersion(PanelContext& c, Request& r) {
  // The route is open without signing in, so the subscribe token has to name an existing account
  // instead.
  if (!c.state.accountBySubscribeToken(r.text("token"))) throw PanelError(400, "token is error");
  return {{"windows_version", "1.0.0"}, {"windows_download_url", c.baseUrl + "/download/windows"},
          {"macos_version", "1.0.0"},   {"macos_download_url", c.baseUrl + "/download/macos"},
          {"android_version", "1.0.0"}, {"android_download_url", c.baseUrl + "/download/android"}};
}

}  // namespace

// The lambdas hold the context by reference, so it must outlive the route table. They read it at
// each request, so a later change to the site configuration or the nodes shows in the next answer.
void AccountRoutes::install(RouteTable& t, PanelContext& c) {
  auto bind = [&c](Json (*fn)(PanelContext&, Request&)) { return withContext(c, fn); };
  t.add("GET", "guest/comm/config", false, [&c](Request&) { return c.state.siteConfig; });
  t.add("POST", "passport/auth/login", false, bind(login));
  t.add("POST", "passport/auth/register", false, bind(registerAccount));
  t.add("POST", "passport/comm/sendEmailVerify", false, bind(sendEmailVerify));
  t.add("POST", "passport/auth/forget", false, bind(forget));
  t.add("POST", "passport/auth/getQuickLoginUrl", true,
        [&c](Request&) { return Json(c.baseUrl + "/#/dashboard"); });
  t.add("GET", "user/info", true, bind(userInfo));
  t.add("POST", "user/update", true, bind(updateUser));
  t.add("POST", "user/changePassword", true, bind(changePassword));
  t.add("GET", "user/getSubscribe", true, bind(getSubscribe));
  t.add("GET", "user/server/fetch", true,
        [&c](Request&) { return serverList(c.state.nodes, c.dialect(), c.state.now()); });
  t.add("GET", "user/notice/fetch", true, bind(notices));
  t.add("GET", "user/stat/getTrafficLog", true, bind(trafficLog));
  t.add("GET", "user/getActiveSession", true, bind(activeSessions));
  t.add("POST", "user/removeActiveSession", true, bind(removeActiveSession));
  t.add("GET", "client/app/getVersion", false, bind(appVersion));
}

}  // namespace demo
