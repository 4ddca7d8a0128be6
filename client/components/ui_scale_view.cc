#include "client/components/ui_scale_view.h"

#include "client/services/ui_scale.h"
#include "platform/ui/theme.h"

namespace client {

UiScaleView::UiScaleView() {
  ui::Theme::instance().setScale(UiScale::factor.value());
  _factorChanged = UiScale::factor.listen([](double f) { ui::Theme::instance().setScale(f); });
}

UiScaleView::~UiScaleView() = default;

}  // namespace client
