/*
 * Runs one fuzzed panel record through the XBoard builders and checks the node read back from each
 * link they give. A builder may decline a record by returning none.
 */
#include "client/services/singbox/protocols/any_tls.h"
#include "client/services/singbox/protocols/hysteria2.h"
#include "client/services/singbox/protocols/shadowsocks.h"
#include "client/services/singbox/protocols/trojan.h"
#include "client/services/singbox/protocols/vless.h"
#include "client/services/singbox/protocols/vmess.h"
#include "fuzz/node_fuzz.h"

// Every XBoard-kind builder sees every record, whatever its type.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace client;
  using node_fuzz::build;
  // The builders are called directly, so a record meant for one protocol also reaches the other
  // five.
  node_fuzz::recordTarget(
      data, size,
      {build<&Vmess::_buildUriXboard>, build<&Vless::_buildUriXboard>,
       build<&Trojan::_buildUriXboard>, build<&Shadowsocks::_buildUriXboard>,
       build<&Hysteria2::_buildUriXboard>, build<&AnyTls::_buildUriXboard>});
  return 0;
}
