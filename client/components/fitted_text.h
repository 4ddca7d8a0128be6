#pragma once
// A short label in a box of fixed size (a segment of a picker): at its own size when it fits on
// one line, else at a smaller size down to `smallest`, else on two lines at that size (broken
// at words, or inside a word wider than the box). Only a text that two lines cannot hold ends in
// an ellipsis. The layout is left centred in `width`.
#include <pangomm/fontdescription.h>
#include <pangomm/layout.h>

namespace client {

struct TextBox {
  double width = 0;
  double size = 12;      // the label's own font size, in pixels
  double smallest = 9;   // the least it may shrink to
};

void fitText(const Glib::RefPtr<Pango::Layout>& layout, Pango::FontDescription font, const TextBox& box);

}  // namespace client
