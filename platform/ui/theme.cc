#include "platform/ui/theme.h"

#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace ui {
namespace {

// The base look shared by every page: page background, text, the three button styles, scrim and
// sheets. The class names are the ones screens put on their widgets.
std::string baseStyle(const StyleContext& s) {
  const ColorScheme& c = s.scheme;
  std::string css;
  css += "window, .app-page { background-color: " + c.background.css() +
         "; color: " + c.onSurface.css() + "; }\n";
  css += "window { font-size: " + s.px(14) + "; }\n";
  css += "label { color: inherit; }\n";
  css += ".subdued { color: " + c.onSurfaceVariant.css() + "; }\n";
  css += ".primary-text { color: " + c.primary.css() + "; }\n";
  css += ".error-text { color: " + c.error.css() + "; }\n";
  css += "spinner { color: " + c.primary.css() + "; }\n";
  const std::string button = "min-height: " + s.px(48) + "; padding: 0 " + s.px(16) +
                             "; border-radius: " + s.px(12) + "; font-size: " + s.px(16) +
                             "; background-image: none; box-shadow: none; text-shadow: none; "
                             "-gtk-icon-shadow: none;";
  css += "button.filled { " + button + " border: none; background-color: " + c.primary.css() +
         "; color: " + c.onPrimary.css() + "; }\n";
  css += "button.filled:hover { background-color: " + c.primary.mix(c.onPrimary, 0.08).css() +
         "; }\n";
  css += "button.filled:active { background-color: " + c.primary.mix(c.onPrimary, 0.16).css() +
         "; }\n";
  // A filled button that cannot be pressed (counting down, or busy) is faded, so that it never
  // reads as ready.
  css += "button.filled:disabled { opacity: 0.6; }\n";
  css += "button.outlined { " + button + " border: " + s.px(1) + " solid " + c.outline.css() +
         "; background-color: transparent; color: " + c.primary.css() + "; }\n";
  css += "button.outlined:hover { background-color: " + c.primary.withAlpha(0.08).css() +
         "; }\n";
  css += "button.filled-error { " + button + " border: none; background-color: " +
         c.error.css() + "; color: " + c.onError.css() + "; }\n";
  css += "button.filled label, button.outlined label, button.filled-error label "
         "{ color: inherit; }\n";
  // Icon and text buttons without a frame keep none in every state: the toolkit theme's light
  // hover and focus box would hide a light icon on the dark scheme.
  css += "button.flat, button.flat:hover, button.flat:focus, button.flat:active, button.flat:checked "
         "{ background-image: none; border-color: transparent; box-shadow: none; text-shadow: none; "
         "-gtk-icon-shadow: none; background-color: transparent; }\n";
  css += "button.flat { color: inherit; }\n";
  css += "button.flat:hover { background-color: " + c.onSurface.withAlpha(0.08).css() + "; }\n";
  css += "button.flat:active { background-color: " + c.onSurface.withAlpha(0.12).css() + "; }\n";
  // The keyboard focus: a ring in the primary colour round the control with a gap of the page's
  // colour between (so that it stands clear of a primary-coloured button's own fill), drawn by
  // the toolkit only while the window shows keyboard focus, never after a pointer press.
  const std::string ring = "outline-style: solid; outline-width: " + s.px(2) + "; outline-offset: " + s.px(2) +
                           "; -gtk-outline-radius: " + s.px(14) + "; outline-color: " + c.primary.css() + ";";
  css += "button, switch, scale, combobox button { " + ring + " }\n";
  // Inside the frameless buttons: an arrow at the window's edge keeps all of its ring.
  css += "button.flat { outline-offset: -" + s.px(2) + "; }\n";
  css += ".scrim { background-color: " + c.scrim.withAlpha(0.45).css() + "; }\n";
  css += ".bottom-sheet { background-color: " + c.surface.css() + "; border-radius: " +
         s.px(16) + " " + s.px(16) + " 0 0; padding-bottom: " + s.px(16) + "; }\n";
  // Switches that are on and selected text in the theme's colour, not the toolkit's stock blue.
  css += "switch:checked { background-color: " + c.primary.css() + "; border-color: " + c.primary.css() + "; }\n";
  css += "selection, selection:focus { background-color: " + c.primary.css() + "; color: " + c.onPrimary.css() +
         "; }\n";
  css += ".sheet-handle { background-color: " + c.outlineVariant.css() + "; min-width: " +
         s.px(36) + "; min-height: " + s.px(4) + "; border-radius: " + s.px(2) +
         "; margin: " + s.px(8) + " 0; }\n";
  return css;
}

// The toolkit shows the keyboard focus from the first key on and keeps showing it after a press
// of the pointer; the ring is for keyboard use only, so any press hides it again until the next
// key.
gboolean hideFocusOnPress(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  if (count < 1) return TRUE;
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
  GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
  if (top && GTK_IS_WINDOW(top) && gtk_window_get_focus_visible(GTK_WINDOW(top))) {
    gtk_window_set_focus_visible(GTK_WINDOW(top), FALSE);
  }
  return TRUE;
}

void watchPointerPresses() {
  static const bool installed = [] {
    g_signal_add_emission_hook(g_signal_lookup("button-press-event", GTK_TYPE_WIDGET), 0, hideFocusOnPress,
                               nullptr, nullptr);
    return true;
  }();
  (void)installed;
}

}  // namespace

std::string StyleContext::px(double logical) const { return formatNumber(logical * scale, 2) + "px"; }

Theme& Theme::instance() {
  static Theme theme;
  return theme;
}

Theme::Theme() : _seed(Color::fromArgb(0xFF22B83D)) {
  rebuildSchemes();
  _styles.emplace("", baseStyle);
}

Theme::~Theme() = default;

void Theme::rebuildSchemes() {
  _lightScheme = ColorScheme::fromSeed(_seed, Brightness::light);
  _darkScheme = ColorScheme::fromSeed(_seed, Brightness::dark);
  if (_hasBackgrounds) {
    _lightScheme.background = _lightBackground;
    _darkScheme.background = _darkBackground;
  }
}

void Theme::setSeed(const Color& seed) {
  if (seed == _seed) return;
  _seed = seed;
  rebuildSchemes();
  changed();
}

void Theme::setDark(bool dark) {
  if (dark == _dark) return;
  _dark = dark;
  changed();
}

void Theme::setBackgrounds(const Color& light, const Color& dark) {
  _hasBackgrounds = true;
  _lightBackground = light;
  _darkBackground = dark;
  rebuildSchemes();
  changed();
}

void Theme::setScale(double factor) {
  if (!(factor > 0) || factor == _scale) return;
  _scale = factor;
  changed();
}

void Theme::registerStyle(const std::string& name, StyleFn fn) {
  _styles[name] = std::move(fn);
  if (_provider) apply();
}

std::string Theme::css() const {
  StyleContext ctx{scheme(), _scale};
  std::string out;
  // The base sheet has the empty name and so comes first; the rest may override it.
  for (const auto& [name, fn] : _styles) out += fn(ctx);
  return out;
}

void Theme::apply() {
  watchPointerPresses();
  if (!_provider) {
    _provider = Gtk::CssProvider::create();
    auto screen = Gdk::Screen::get_default();
    if (!screen) return;
    Gtk::StyleContext::add_provider_for_screen(screen, _provider,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  _provider->load_from_data(css());
  ++_loads;
}

void Theme::changed() {
  if (_provider) apply();
  _changed.emit();
}

}  // namespace ui
