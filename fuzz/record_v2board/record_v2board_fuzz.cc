/*
 * Turns one fuzzed panel record into links through the V2Board builders and reads each link back
 * as a node, which must pass the shared node check. Input that is no JSON object ends before any
 * builder runs.
 */
#include "client/services/singbox/protocols/any_tls.h"
#include "client/services/singbox/protocols/hysteria2.h"
#include "client/services/singbox/protocols/shadowsocks.h"
#include "client/services/singbox/protocols/trojan.h"
#include "client/services/singbox/protocols/vless.h"
#include "client/services/singbox/protocols/vmess.h"
#include "fuzz/node_fuzz.h"

// Every V2Board-kind builder sees every record, whatever its type, and the dispatch as well.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace client;
  using node_fuzz::build;
  // The build wrapper gives every builder one signature, whether it returns a string or an
  // optional; an empty optional skips the read-back.
  node_fuzz::recordTarget(
      data, size,
      {build<&SingboxSubscription::_nativeToUri>, build<&Vmess::_buildUriV2Board>,
       build<&Vless::_buildUriV2Board>, build<&Trojan::_buildUriV2Board>,
       build<&Shadowsocks::_buildUriV2Board>, build<&Hysteria2::_buildUriV2Board>,
       build<&AnyTls::_buildUriV2Board>});
  return 0;
}
