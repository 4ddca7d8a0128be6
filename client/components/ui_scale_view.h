#pragma once
#include "client/services/observable.h"

namespace client {

class UiScale;

// Applies the interface scale to everything the window draws: while it lives, every change of
// the scale's factor reloads the style sheet with all lengths multiplied and re-lays out the
// custom painters. Start-up keeps one for the whole app frame.
class UiScaleView {
 public:
  explicit UiScaleView(UiScale& scale);
  ~UiScaleView();
  UiScaleView(const UiScaleView&) = delete;
  UiScaleView& operator=(const UiScaleView&) = delete;

 private:
  Observable<double>::Subscription _factorChanged;
};

}  // namespace client
