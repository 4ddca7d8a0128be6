/*
 * Loads the SVG picture of a locale into `_svg` and draws it fitted to the widget, or a grey
 * square when there is none.
 */
#include "client/screens/settings/locale_flag.h"

#include "client/controllers/settings/language_options.h"
#include "platform/assets/assets.h"

namespace client {

LocaleFlag::LocaleFlag(const l10n::Locale& locale, double size) : ui::Painter(size, size) { setLocale(locale); }

void LocaleFlag::setLocale(const l10n::Locale& locale) {
  // Dropping the old picture first means that a missing asset, a failed read or unparsable SVG
  // data leaves `_svg` null and not the previous flag.
  _svg.reset();
  if (auto asset = localeFlagAsset(locale)) {
    if (auto bytes = assets::read(*asset)) {
      _svg.reset(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes->data()), bytes->size(), nullptr));
    }
  }
  queue_draw();
}

void LocaleFlag::paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) {
  if (!_svg) {
    // The empty square: a filled grey one, as wide as a flag.
    cr->set_source_rgba(0.5, 0.5, 0.5, 0.5);
    cr->rectangle(0, 0, width, height);
    cr->fill();
    return;
  }
  RsvgRectangle viewport{0, 0, width, height};
  rsvg_handle_render_document(_svg.get(), cr->cobj(), &viewport, nullptr);
}

}  // namespace client
