#include "fuzz/node_fuzz.h"

// Every input that holds no link logs a warning to standard output: run with -close_fd_mask=1.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& node : client::SingboxSubscription::parseNodesFromSubscriptionText(text))
    node_fuzz::checkNode(node);
  (void)client::SingboxSubscription::_unrecognisedPreview(text);
  return 0;
}
