/*
 * Copies the scale's current factor into the shared theme once, then again on each change while
 * the subscription is held.
 */
#include "client/components/ui_scale_view.h"

#include "client/services/ui_scale.h"
#include "platform/ui/theme.h"

namespace client {

UiScaleView::UiScaleView(UiScale& scale) {
  ui::Theme::instance().setScale(scale.factor.value());
  _factorChanged = scale.factor.listen([](double f) { ui::Theme::instance().setScale(f); });
}

UiScaleView::~UiScaleView() = default;

}  // namespace client
