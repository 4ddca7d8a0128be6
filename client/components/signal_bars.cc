/*
 * Paints a delay as a row of rising bars, or a moving scan while a test is running. The latency is
 * turned into a level at each paint, and the level picks both how many bars are lit and their
 * colour. The animation's value drives the scan: each tick asks for a redraw, and paint turns the
 * value into a phase. follow starts or resets the animation from two conditions, testing and being
 * mapped, so it is called when either may have changed.
 */
#include "client/components/signal_bars.h"

#include "client/controllers/components/signal_level.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// Five bars and four gaps make 5 * 3 + 4 * 1.5 = 21, the width given to the painter; the tallest
// bar, 13, is its height. Change them together.
constexpr double kBarWidth = 3, kGap = 1.5, kRadius = 1;
constexpr double kHeights[SignalLevel::bars] = {5, 7, 9, 11, 13};

ui::Color toneColour(SignalTone tone, const ui::ColorScheme& scheme) {
  switch (tone) {
    case SignalTone::green:
      return ui::Color::fromArgb(0xFF34C759);
    case SignalTone::orange:
      return ui::Color::fromArgb(0xFFFF9500);
    case SignalTone::red:
      return ui::Color::fromArgb(0xFFFF3B30);
    case SignalTone::grey:
      break;
  }
  return scheme.outline;
}

}  // namespace

SignalBars::SignalBars(std::optional<std::int64_t> latency, bool testing)
    : ui::Painter(21, 13), _latency(latency), _testing(testing) {
  set_name("signal-bars");
  _tick = _ctrl.signalValue().connect([this](double) { queue_draw(); });
}

SignalBars::~SignalBars() = default;

int SignalBars::level() const { return SignalLevel::forDelay(_latency); }

void SignalBars::set(std::optional<std::int64_t> latency, bool testing) {
  // Compared before the members are overwritten; an unchanged state costs no redraw.
  const bool changed = latency != _latency || testing != _testing;
  _latency = latency;
  _testing = testing;
  follow();
  if (changed) queue_draw();
}

// The scan runs only while testing and on screen; a second "testing" keeps the one running.
void SignalBars::follow() {
  if (_testing && get_mapped()) {
    if (!_ctrl.running()) _ctrl.repeat();
  } else if (_ctrl.running() || _ctrl.value() > 0) {
    _ctrl.stop();
    _ctrl.setValue(0);
  }
}

void SignalBars::on_map() {
  // The base class goes first: it marks the widget as mapped, which follow checks.
  ui::Painter::on_map();
  follow();
}

void SignalBars::on_unmap() {
  ui::Painter::on_unmap();
  _ctrl.stop();
  _ctrl.setValue(0);
}

void SignalBars::paint(const Cairo::RefPtr<Cairo::Context>& cr, double, double height) {
  const ui::ColorScheme& scheme = ui::Theme::instance().scheme();
  const ui::Color faint = scheme.outline.withAlpha(0.25);
  const int lvl = level();
  const ui::Color lit = toneColour(SignalLevel::tone(lvl), scheme);
  const int phase = SignalLevel::scanPhase(_ctrl.value());
  for (int i = 0; i < SignalLevel::bars; ++i) {
    ui::Color c = faint;
    if (_testing) {
      if (SignalLevel::scanLit(i, phase)) c = scheme.primary;
    } else if (i < lvl) {
      // Level 3 lights bars 0, 1 and 2; the rest stay faint.
      c = lit;
    }
    const double h = kHeights[i];
    // Bars stand on the bottom edge: at height 13, bar 2 starts at x = 2 * 4.5 = 9 and y = 13 - 9
    // = 4.
    ui::roundedRectPath(cr, i * (kBarWidth + kGap), height - h, kBarWidth, h, kRadius);
    cr->set_source_rgba(c.r, c.g, c.b, c.a);
    cr->fill();
  }
}

}  // namespace client
