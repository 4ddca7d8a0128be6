#include "client/services/failure_text.h"

#include "client/services/request.h"

namespace client {

FailureText::FailureText(std::exception_ptr failure, Translate translate, std::string fallbackKey)
    : _failure(std::move(failure)), _translate(std::move(translate)), _fallbackKey(std::move(fallbackKey)) {}

std::string FailureText::text() const { return extractErrorMessage(_failure, _translate(_fallbackKey)); }

}  // namespace client
