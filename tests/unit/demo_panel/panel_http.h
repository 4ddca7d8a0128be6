/*
 * Each send() builds one message, runs it on the session shared by all calls and copies what came
 * back into an Answer, which owns its text and outlives the libsoup objects. The outcome shows in
 * two fields: a transport failure leaves status at 0 and fills error, while an HTTP refusal such
 * as 404 counts as an answer, with its status and body set and error empty.
 */
#pragma once
// A blocking HTTP client over libsoup for driving the demo panel from a test; the panel runs on
// its own thread, so blocking calls are fine here.
#include <libsoup/soup.h>

#include <string>

#include <nlohmann/json.hpp>

namespace panel_test {

struct Answer {
  int status = 0;  // 0 when no answer arrived
  std::string contentType;
  std::string body;
  std::string error;  // the transport failure, when there was one

  // Exceptions are switched off in the parser, so a body that is not JSON gives a discarded value
  // instead of a throw.
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

class PanelHttp {
 public:
  // The timeout is in seconds; a panel that stops responding ends as an Answer with error set, not
  // as a hung test.
  PanelHttp() : _session(soup_session_new()) { soup_session_set_timeout(_session, 10); }
  ~PanelHttp() { g_object_unref(_session); }
  PanelHttp(const PanelHttp&) = delete;
  PanelHttp& operator=(const PanelHttp&) = delete;

  Answer send(const std::string& method, const std::string& url, const std::string& body = {},
              const std::string& contentType = "application/json", const std::string& authorization = {}) {
    Answer answer;
    SoupMessage* msg = soup_message_new(method.c_str(), url.c_str());
    if (!msg) {
      answer.error = "bad url";
      return answer;
    }
    SoupMessageHeaders* headers = soup_message_get_request_headers(msg);
    soup_message_headers_replace(headers, "User-Agent", "PanelTest/1.0 linux 6.1");
    if (!authorization.empty()) soup_message_headers_replace(headers, "Authorization", authorization.c_str());
    // An empty body is not attached at all, so contentType has no effect then, as in a plain GET.
    if (!body.empty()) {
      GBytes* bytes = g_bytes_new(body.data(), body.size());
      soup_message_set_request_body_from_bytes(msg, contentType.c_str(), bytes);
      g_bytes_unref(bytes);
    }
    GError* error = nullptr;
    GBytes* reply = soup_session_send_and_read(_session, msg, nullptr, &error);
    if (error) {
      answer.error = error->message;
      g_error_free(error);
    } else {
      answer.status = static_cast<int>(soup_message_get_status(msg));
      const char* type = soup_message_headers_get_one(soup_message_get_response_headers(msg), "Content-Type");
      answer.contentType = type ? type : "";
      gsize size = 0;
      const char* data = static_cast<const char*>(g_bytes_get_data(reply, &size));
      // GBytes may give a null pointer for zero bytes, which std::string must not be handed, hence
      // the empty literal with size 0.
      answer.body.assign(data ? data : "", size);
    }
    if (reply) g_bytes_unref(reply);
    g_object_unref(msg);
    return answer;
  }

 private:
  SoupSession* _session;
};

}  // namespace panel_test
