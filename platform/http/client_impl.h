#pragma once
// Internal: what a Client shares with the exchanges it runs, so that an exchange still running
// keeps its session alive.
#include <memory>
#include <vector>

#include "platform/glib/handles.h"
#include "platform/http/client.h"

namespace http {

struct Client::Impl {
  ClientOptions options;
  glib::Ref<SoupSession> session;
  std::vector<std::shared_ptr<Interceptor>> interceptors;
};

// One request on the wire: phase time limits, cancellation, body read and decode. No
// interceptor runs here.
async::Task<Response> transfer(std::shared_ptr<Client::Impl> client, Request request);

// The failure kind of a GIO error outside any phase bookkeeping.
ErrorKind kindForGio(GQuark domain, int code);

// Decodes a body by the request's answer type and the answer's content type.
nlohmann::json decodeBody(const std::string& text, ResponseType type, const char* contentType,
                          std::string* jsonText = nullptr);

}  // namespace http
