#pragma once
// A node's rate ("1.5x") on a pill of the primary colour; text, spacing and pill all scale with
// the font size.
#include <string>

#include "platform/ui/painter.h"

namespace client {

class RateChip : public ui::Painter {
 public:
  explicit RateChip(std::string label = {}, double fontSize = 10);

  void set(std::string label, double fontSize);
  const std::string& label() const { return _label; }

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) override;

 private:
  Glib::RefPtr<Pango::Layout> layout();
  void measure();

  std::string _label;
  double _fontSize;
};

}  // namespace client
