#include "client/services/singbox/protocols/proto_utils.h"
#include "client/services/singbox/protocols/vmess.h"
#include "client/services/singbox/text_forms.h"
#include "fuzz/node_fuzz.h"
#include "platform/json/bounded_json.h"

// The bytes are the JSON body, base64-encoded here so the fuzzer works on what the parser
// reads; a first byte of '!' sends the rest as the link text itself, to reach the decoder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!bytes.empty() && bytes[0] == '!') {
    node_fuzz::linkTarget("vmess://", data + 1, size - 1);
  } else {
    // A body the flat reader takes must be the one the full parse makes, member types and all.
    if (client::isValidUtf8(bytes)) {
      if (auto flat = client::Vmess::_flatBody(bytes)) {
        auto full = bounded_json::parseOrdered(bytes);
        if (!full.is_object() || full.dump() != flat->dump() || full.size() != flat->size()) std::abort();
        for (auto a = full.begin(), b = flat->begin(); a != full.end(); ++a, ++b) {
          if (a.key() != b.key() || a->type() != b->type()) std::abort();
        }
      }
    }
    auto link = "vmess://" + client::ProtoUtils::base64(bytes);
    node_fuzz::checkNode(client::SingboxSubscription::_parseNodeUri(link));
  }
  return 0;
}
