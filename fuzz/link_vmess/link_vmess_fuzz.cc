#include "client/services/singbox/protocols/proto_utils.h"
#include "fuzz/node_fuzz.h"

// The bytes are the JSON body, base64-encoded here so the fuzzer works on what the parser
// reads; a first byte of '!' sends the rest as the link text itself, to reach the decoder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!bytes.empty() && bytes[0] == '!') {
    node_fuzz::linkTarget("vmess://", data + 1, size - 1);
  } else {
    auto link = "vmess://" + client::ProtoUtils::base64(bytes);
    node_fuzz::checkNode(client::SingboxSubscription::_parseNodeUri(link));
  }
  return 0;
}
