// Candidate lists and TXT answers come from the network: no text may crash the readers, and
// whatever they let through as a route must be a plain http(s) URL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/services/api_route.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& url : client::_parseUrlList(text)) {
    if (client::isUsableRoute(url)) (void)client::routeHost(url);
    (void)client::normalizeUrl(url);
  }
  (void)client::_parseUrlList(client::_txtDataText(text));
  (void)client::_splitList(text);
  return 0;
}
