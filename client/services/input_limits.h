#pragma once
// The bounds on what comes in from outside: how long a panel answer or a subscription download
// may take and how large it may be, and how many items of a list the client takes. Every value
// lies well above what a real panel sends, so that only a broken or hostile peer meets one.
// A value: the panel client carries the one it and its helpers use (PanelClient::Settings), the
// home page the one its parts use. The defaults are the values users run with; a test gives its
// own owner shrunken ones.
#include <chrono>
#include <cstddef>

namespace client {

struct InputLimits {
  using ms = std::chrono::milliseconds;

  // Panel API answers (the panel client and the route search's probes, candidate lists and
  // resolver answers): from the connection being ready to the answer's head, and from the head
  // to the body's end, on top of the phase limits.
  ms apiHead{20000};
  ms apiBody{20000};
  std::size_t apiMaxBytes = 4 * 1024 * 1024;
  // The subscription download.
  ms subscriptionHead{30000};
  ms subscriptionBody{60000};
  std::size_t subscriptionMaxBytes = 32 * 1024 * 1024;

  // Nodes taken from one subscription (panel server list or subscription text).
  std::size_t maxNodes = 5000;
  // Notices the home carousel shows (one page and one dot each; 30 dots still fit the window).
  std::size_t maxNotices = 30;
  // Candidates one route search weighs (unusable and repeated ones included), over all its
  // sources together.
  std::size_t maxRouteCandidates = 100;
  // Delay reads and tests that ask the core at the same time.
  std::size_t latencyConcurrency = 16;
};

}  // namespace client
