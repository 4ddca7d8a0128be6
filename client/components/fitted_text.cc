#include "client/components/fitted_text.h"

#include <cmath>

namespace client {

void fitText(const Glib::RefPtr<Pango::Layout>& layout, Pango::FontDescription font, const TextBox& box) {
  const int width = static_cast<int>(std::floor(box.width * PANGO_SCALE));
  layout->set_alignment(Pango::ALIGN_CENTER);
  layout->set_ellipsize(Pango::ELLIPSIZE_NONE);
  layout->set_width(-1);
  // Half a pixel at a time: the largest size at which the text is one line within the box.
  for (double size = box.size; size >= box.smallest - 1e-9; size -= 0.5) {
    font.set_absolute_size(size * PANGO_SCALE);
    layout->set_font_description(font);
    int textWidth = 0, textHeight = 0;
    layout->get_size(textWidth, textHeight);
    if (textWidth <= width) {
      layout->set_width(width);
      return;
    }
  }
  font.set_absolute_size(box.smallest * PANGO_SCALE);
  layout->set_font_description(font);
  layout->set_width(width);
  layout->set_wrap(Pango::WRAP_WORD_CHAR);
  layout->set_height(-2);
  layout->set_ellipsize(Pango::ELLIPSIZE_END);
}

}  // namespace client
