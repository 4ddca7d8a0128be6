#pragma once
// The purchases of one panel client: where its order requests, the settling of a checkout and
// the order sheets' presentation run (they go on after their sheet has closed, and end with the
// client), and how many orders completed in this run as far as the client saw (a checkout settled
// at once, or an order the detail page followed until it was paid): the pages that show the
// account's balance and plan read them again on every change.
#include <memory>

#include "client/services/observable.h"
#include "platform/async/scope.h"

namespace client {

class PurchaseFlow {
 public:
  async::Scope& scope() { return *_scope; }
  Observable<int>& completedOrders() { return _completed; }
  void noteOrderCompleted() { _completed.set(_completed.value() + 1); }
  // Stops what still runs; its owner calls it before the things that work uses go.
  void stop() { _scope.reset(); }

 private:
  std::unique_ptr<async::Scope> _scope = std::make_unique<async::Scope>();
  Observable<int> _completed{0};
};

}  // namespace client
