#pragma once
#include <optional>
#include <string>

#include "client/services/observable.h"
#include "client/services/screen_info.h"
#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace client {

// The interface scale: the window is the design size times the factor, and everything in it is
// drawn that much larger or smaller. Automatic from the primary display's visible area, or one
// of the user's fixed values, lowered when it does not fit. One lives in the application
// context; the window set-up, the app frame's scaling and the settings picker are handed it.
class UiScale {
 public:
  static constexpr double designWidth = 400;
  static constexpr double designHeight = 647;
  // The values the settings picker offers besides automatic.
  static constexpr double manualChoices[] = {1.0, 1.15, 1.3, 1.5};

  // The manual choice is kept in `prefs`.
  explicit UiScale(prefs::Store& prefs) : _prefs(prefs) {}
  UiScale(const UiScale&) = delete;
  UiScale& operator=(const UiScale&) = delete;

  // The effective factor; 1.0 until load().
  Observable<double> factor{1.0};
  // The user's fixed choice, none for automatic.
  std::optional<double> manualFactor() const { return _manualFactor; }
  // The primary display's visible area, none when it could not be measured.
  std::optional<LogicalSize> availableSize() const { return _availableSize; }

  // Reads the stored choice and measures the primary display (at most 2 s), then sets the
  // three values above. Never fails: what could not be read stays unknown.
  async::Task<void> load(ScreenInfo& screens);
  // Sets or clears the manual factor and stores or removes the preference; the display is not
  // measured again.
  async::Task<void> set(std::optional<double> manual);

  bool fits(double factor) const;
  static double resolve(std::optional<double> manual, std::optional<LogicalSize> available);
  // The largest multiple of 0.05 at which the design takes at most 96 % of the area; infinity
  // when the area is unknown.
  static double maxFit(std::optional<LogicalSize> available);
  static double autoFactor(std::optional<LogicalSize> available);
  LogicalSize windowSize() const;

  // The info line written after load(), e.g. "[UiScale] 100%（自动，可用区域 1920×1040）".
  static std::string describe(double factor, bool manual, std::optional<LogicalSize> available);

 private:
  prefs::Store& _prefs;
  std::optional<double> _manualFactor;
  std::optional<LogicalSize> _availableSize;
};

}  // namespace client
