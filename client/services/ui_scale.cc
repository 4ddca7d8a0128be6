#include "client/services/ui_scale.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "client/services/app_logger.h"
#include "client/services/pref_keys.h"
#include "platform/async/cancel.h"
#include "platform/async/time.h"
#include "platform/prefs/prefs.h"

namespace client {
namespace {

constexpr double kEpsilon = 0.000000001;
// A manual choice that does not fit is lowered, but not below this, where text gets hard to read.
constexpr double kLegibleMinimum = 0.7;
constexpr double kStep = 0.05;

bool known(const std::optional<LogicalSize>& s) {
  return s && s->width > 0 && s->height > 0;
}

double stepFloor(double value) { return std::floor(value * 20 + kEpsilon) / 20; }

}  // namespace

double UiScale::maxFit(std::optional<LogicalSize> available) {
  if (!known(available)) return std::numeric_limits<double>::infinity();
  double a = available->height * 0.96 / designHeight;
  double b = available->width * 0.96 / designWidth;
  return stepFloor(std::min(a, b));
}

double UiScale::autoFactor(std::optional<LogicalSize> available) {
  if (!known(available)) return 1.0;
  double fit = maxFit(available);
  // The automatic choice never makes the window larger than the visible area: on small screens
  // that means going below the legibility floor the manual choices keep, and on tall narrow
  // ones the height rule is capped by the width. The smallest step stays so that a degenerate
  // area still gives a usable factor.
  if (fit < 1) return std::max(fit, kStep);
  if (designHeight / available->height >= 0.4) return 1.0;
  return std::min({stepFloor(available->height * 0.55 / designHeight), 1.5, fit});
}

double UiScale::resolve(std::optional<double> manual, std::optional<LogicalSize> available) {
  if (!manual) return autoFactor(available);
  double fit = maxFit(available);
  if (*manual <= fit) return *manual;
  return std::max(fit, kLegibleMinimum);
}

bool UiScale::fits(double f) const { return f <= maxFit(_availableSize) + kEpsilon; }

LogicalSize UiScale::windowSize() const {
  return {designWidth * factor.value(), designHeight * factor.value()};
}

std::string UiScale::describe(double f, bool manual, std::optional<LogicalSize> available) {
  std::string area = "未知";
  if (available) {
    area = std::to_string(std::lround(available->width)) + "×" +
           std::to_string(std::lround(available->height));
  }
  return "[UiScale] " + std::to_string(std::lround(f * 100)) + "%（" +
         (manual ? "手动" : "自动") + "，可用区域 " + area + "）";
}

async::Task<void> UiScale::load(ScreenInfo& screens) {
  std::optional<double> manual;
  std::optional<LogicalSize> size;
  try {
    std::optional<double> stored = _prefs.find(prefkeys::uiScale);
    if (stored && std::find(std::begin(manualChoices), std::end(manualChoices), *stored) !=
                      std::end(manualChoices)) {
      manual = stored;
    }
    auto query = screens.primaryDisplay();
    DisplayInfo display =
        co_await async::withTimeout(std::move(query), std::chrono::milliseconds(2000));
    size = display.visibleSize ? *display.visibleSize : display.size;
  } catch (const async::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    appLogger.w(std::string("[UiScale] 读取屏幕信息失败，按 100% 显示: ") + e.what());
    size.reset();
  }
  _manualFactor = manual;
  _availableSize = size;
  factor.set(resolve(_manualFactor, _availableSize));
  appLogger.i(describe(factor.value(), _manualFactor.has_value(), _availableSize));
}

async::Task<void> UiScale::set(std::optional<double> manual) {
  _manualFactor = manual;
  factor.set(resolve(_manualFactor, _availableSize));
  if (manual) {
    co_await _prefs.set(prefkeys::uiScale, *manual);
  } else {
    co_await _prefs.remove(prefkeys::uiScale);
  }
}

}  // namespace client
