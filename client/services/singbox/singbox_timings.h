#pragma once
// Every fixed delay of the core's process control in one record, which each core service holds
// (SingboxService::timings), so tests can shorten them. The defaults are the values users run with.
#include <chrono>

namespace client {

struct SingboxTimings {
  using ms = std::chrono::milliseconds;

  ms launchProbe{1000};        // a launch counts as started when alive this long
  ms checkLimit{10000};        // limit of `check -c`
  ms configCleanup{3000};      // plain configuration deleted this long after a start
  ms stopGrace{3000};          // SIGINT, then SIGKILL after this
  ms exitStopGrace{2000};      // the same at exit
  ms killWait{2000};           // wait after SIGKILL
  ms exitProxyLimit{3000};     // exit step "proxy"
  ms exitDnsLimit{3000};       // exit step "dns"
  ms exitCoreLimit{4000};      // exit step "core"
  ms reloadWait{2000};         // wait after SIGHUP before asking whether the core survived
  ms controlAnswer{3000};      // a held core whose control API is silent this long is hung
  ms pgrepLimit{10000};
  ms psLimit{5000};
  ms lsofLimit{15000};
  ms gsettingsLimit{3000};
  ms strayTermWait{2000};      // wait for strays after SIGTERM
  ms strayKillWait{1000};      // ... and after SIGKILL
  ms strayPoll{200};
  ms mixedPortProbeInterval{300};
  int mixedPortProbes = 6;
  ms cacheFreeWait{2000};      // wait for cache.db before sniffing for a stray core
  ms cacheFreeWaitAfterKill{3000};
  ms cacheProbeInterval{250};
  ms ruleSetConnect{15000};
  ms ruleSetHead{20000};        // from the request to the answer's head
  ms ruleSetBody{60000};        // the whole body, however it trickles in
};

}  // namespace client
