#pragma once
#include <functional>
#include <map>
#include <string>

#include <glibmm/refptr.h>
#include <sigc++/signal.h>

#include "platform/ui/color_scheme.h"

namespace Gtk {
class CssProvider;
}

namespace ui {

// What a style sheet is generated from.
struct StyleContext {
  const ColorScheme& scheme;
  double scale;

  // A length in logical pixels as CSS text in device pixels ("12px" at 1.0, "15.6px" at 1.3).
  std::string px(double logical) const;
};

// One style sheet for the whole program: generated from the colour scheme in use and the
// interface scale factor, and reloaded whenever either changes. Every length in it is written
// through StyleContext::px, so the interface grows and shrinks with the factor.
class Theme {
 public:
  using StyleFn = std::function<std::string(const StyleContext&)>;

  static Theme& instance();

  Theme();
  ~Theme();
  Theme(const Theme&) = delete;
  Theme& operator=(const Theme&) = delete;

  void setSeed(const Color& seed);
  void setDark(bool dark);
  // Page background per brightness; when unset the scheme's own surface colour is used.
  void setBackgrounds(const Color& light, const Color& dark);
  void setScale(double factor);

  double scale() const { return _scale; }
  bool dark() const { return _dark; }
  const ColorScheme& scheme() const { return _dark ? _darkScheme : _lightScheme; }

  // Adds (or replaces) a named style sheet; screens and components register theirs once.
  void registerStyle(const std::string& name, StyleFn fn);

  // The whole generated style sheet.
  std::string css() const;
  // Installs the style sheet on the default screen (once) and loads the current text.
  void apply();
  // How many times the style sheet has been loaded into GTK.
  int loads() const { return _loads; }

  // Emitted after every change, once the new style sheet is loaded.
  sigc::signal<void()>& signalChanged() { return _changed; }

 private:
  void rebuildSchemes();
  void changed();

  Color _seed;
  bool _dark = false;
  double _scale = 1.0;
  bool _hasBackgrounds = false;
  Color _lightBackground, _darkBackground;
  ColorScheme _lightScheme, _darkScheme;
  std::map<std::string, StyleFn> _styles;
  Glib::RefPtr<Gtk::CssProvider> _provider;
  int _loads = 0;
  sigc::signal<void()> _changed;
};

}  // namespace ui
