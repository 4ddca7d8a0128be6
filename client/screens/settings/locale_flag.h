#pragma once
#include <librsvg/rsvg.h>

#include "platform/glib/handles.h"
#include "platform/l10n/locale.h"
#include "platform/ui/painter.h"

namespace client {

// The flag of a locale of the language table, drawn from its SVG asset at size × size; an
// empty square for a locale outside the table (or a flag that cannot be read).
class LocaleFlag : public ui::Painter {
 public:
  LocaleFlag(const l10n::Locale& locale, double size);

  void setLocale(const l10n::Locale& locale);
  bool hasPicture() const { return _svg != nullptr; }

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) override;

 private:
  glib::Ref<RsvgHandle> _svg;
};

}  // namespace client
