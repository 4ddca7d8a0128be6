#pragma once
// A node's delay as five signal bars; while delays are being measured the bars scan instead.
#include <cstdint>
#include <optional>

#include "platform/ui/animation.h"
#include "platform/ui/painter.h"
#include "platform/ui/scoped_connection.h"

namespace client {

class SignalBars : public ui::Painter {
 public:
  static constexpr std::chrono::milliseconds scanCycle{800};

  SignalBars(std::optional<std::int64_t> latency = std::nullopt, bool testing = false);
  ~SignalBars() override;

  // Turning `testing` on starts the scan, turning it off stops it back at its start.
  void set(std::optional<std::int64_t> latency, bool testing);
  bool scanning() const { return _ctrl.running(); }
  int level() const;
  double scanValue() const { return _ctrl.value(); }

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) override;
  void on_map() override;
  void on_unmap() override;

 private:
  void follow();

  std::optional<std::int64_t> _latency;
  bool _testing = false;
  ui::Animation _ctrl{scanCycle};
  ui::ScopedConnection _tick;
};

}  // namespace client
