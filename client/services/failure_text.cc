/*
 * Keeps the key and the failure rather than a finished text, and translates on each read. The
 * panel is held by plain pointer and must outlive this object.
 */
#include "client/services/failure_text.h"

#include "client/services/panel_client.h"

namespace client {

FailureText::FailureText(PanelClient& panel, std::exception_ptr failure, Translate translate, std::string fallbackKey)
    : _panel(&panel),
      _failure(std::move(failure)),
      _translate(std::move(translate)),
      _fallbackKey(std::move(fallbackKey)) {}

FailureText::FailureText(Translate translate, std::string key)
    : _translate(std::move(translate)), _fallbackKey(std::move(key)) {}

std::string FailureText::text() const {
  const std::string fallback = _translate(_fallbackKey);
  // No panel means a plain notice.
  return _panel ? _panel->extractErrorMessage(_failure, fallback) : fallback;
}

}  // namespace client
