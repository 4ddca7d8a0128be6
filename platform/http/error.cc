/*
 * Turns an HTTP failure into an exception whose what() text is composed once, at construction, so
 * later changes to the members do not alter it. The original exception, if there is one, is kept
 * as a pointer and read through causeText().
 */
#include "platform/http/error.h"

namespace http {

const char* kindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::connectionTimeout: return "connectionTimeout";
    case ErrorKind::sendTimeout: return "sendTimeout";
    case ErrorKind::receiveTimeout: return "receiveTimeout";
    case ErrorKind::badCertificate: return "badCertificate";
    case ErrorKind::badResponse: return "badResponse";
    case ErrorKind::cancel: return "cancel";
    case ErrorKind::connectionError: return "connectionError";
    case ErrorKind::unknown: return "unknown";
  }
  // Reached only by a value outside the enumerators listed above.
  return "unknown";
}

// The base class is initialised first, so describe() reads the arguments before the members move
// from them.
Error::Error(ErrorKind kind, Request request, std::string message, std::optional<Response> response,
             std::exception_ptr cause)
    : std::runtime_error(describe(kind, request, message, response)),
      kind(kind),
      request(std::move(request)),
      response(std::move(response)),
      cause(cause),
      message(std::move(message)) {}

std::string Error::describe(ErrorKind kind, const Request& request, const std::string& message,
                            const std::optional<Response>& response) {
  // A 404 on a GET whose pathOnly() is "/items", with message "gone", gives "badResponse GET
  // /items status 404: gone".
  std::string text = kindName(kind);
  text += " " + request.method + " " + request.pathOnly();
  if (response) text += " status " + std::to_string(response->status);
  if (!message.empty()) text += ": " + message;
  return text;
}

std::string Error::causeText() const {
  if (!cause) return {};
  try {
    std::rethrow_exception(cause);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace http
