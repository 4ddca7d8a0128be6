#pragma once
// A step around every request of one client. Request steps run in the order the interceptors
// were added, then answer steps in that order, or failure steps in that order.
#include <optional>

#include "platform/async/task.h"
#include "platform/http/error.h"
#include "platform/http/request.h"

namespace http {

class Interceptor {
 public:
  virtual ~Interceptor() = default;

  // May change the request. Throwing an http::Error refuses it: the exchange ends with that
  // failure at once and no failure step runs for it.
  virtual async::Task<void> onRequest(Request& request) { co_return; }
  // May change the answer (for instance decode its body).
  virtual async::Task<void> onResponse(Response& response) { co_return; }
  // May change the failure that later steps and the caller see, or answer in its place
  // (a retry that worked): a returned Response ends the exchange as a success and skips the
  // failure steps after this one.
  virtual async::Task<std::optional<Response>> onError(Error& error) { co_return std::nullopt; }
};

}  // namespace http
