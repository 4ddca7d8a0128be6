#include "client/screens/settings/locale_flag.h"

#include "client/controllers/settings/language_options.h"
#include "platform/assets/assets.h"

namespace client {

LocaleFlag::LocaleFlag(const l10n::Locale& locale, double size) : ui::Painter(size, size) { setLocale(locale); }

LocaleFlag::~LocaleFlag() {
  if (_svg) g_object_unref(_svg);
}

void LocaleFlag::setLocale(const l10n::Locale& locale) {
  if (_svg) g_object_unref(_svg);
  _svg = nullptr;
  if (auto asset = localeFlagAsset(locale)) {
    if (auto bytes = assets::read(*asset)) {
      _svg = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes->data()), bytes->size(), nullptr);
    }
  }
  queue_draw();
}

void LocaleFlag::paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) {
  if (!_svg) {
    // The empty square: an outline only.
    cr->set_source_rgba(0.5, 0.5, 0.5, 0.5);
    cr->set_line_width(1);
    cr->rectangle(0.5, 0.5, width - 1, height - 1);
    cr->stroke();
    return;
  }
  RsvgRectangle viewport{0, 0, width, height};
  rsvg_handle_render_document(_svg, cr->cobj(), &viewport, nullptr);
}

}  // namespace client
