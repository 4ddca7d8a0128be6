#pragma once
// The one failure type of the HTTP layer. Its text names the kind, the method, the path without
// its query and the status: never headers, bodies or query strings, which may carry secrets.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/http/request.h"

namespace http {

enum class ErrorKind {
  connectionTimeout,
  sendTimeout,
  receiveTimeout,
  badCertificate,
  badResponse,
  cancel,
  connectionError,
  unknown,
};

const char* kindName(ErrorKind kind);

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, Request request, std::string message = {},
        std::optional<Response> response = std::nullopt, std::exception_ptr cause = nullptr);

  ErrorKind kind;
  // The request as it was sent (after every request step).
  Request request;
  // The request as the caller gave it (before any request step), for a step that retries.
  Request original;
  std::optional<Response> response;
  std::exception_ptr cause;
  // A fixed text of ours ("offline mode"), never one built from outside data.
  std::string message;

  // The text of the cause, for callers that log it on their own responsibility.
  std::string causeText() const;
  bool timedOut() const {
    return kind == ErrorKind::connectionTimeout || kind == ErrorKind::sendTimeout ||
           kind == ErrorKind::receiveTimeout;
  }

 private:
  static std::string describe(ErrorKind kind, const Request& request, const std::string& message,
                              const std::optional<Response>& response);
};

}  // namespace http
