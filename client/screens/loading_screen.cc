/*
 * Shows a spinner above one status line. The constructor writes the current key's text and then
 * listens for new keys, each of which goes through showStatus(). The spinner is started once and
 * runs for as long as the page exists.
 */
#include "client/screens/loading_screen.h"

#include "client/components/text_wrap.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string loadingStyle(const ui::StyleContext& s) {
  // The spinner's diameter is twice its radius of 20.
  return "#loading-spinner { min-width: " + s.px(40) + "; min-height: " + s.px(40) +
         "; }\n#loading-status { font-size: " + s.px(14) + "; margin-top: " + s.px(16) + "; }\n";
}

}  // namespace

LoadingScreen::LoadingScreen(Observable<std::string>& statusKey, Translate translate)
    : ui::Page("loading"), _translate(std::move(translate)) {
  ui::Theme::instance().registerStyle("loading", loadingStyle);
  _root.set_name("loading-screen");
  _root.get_style_context()->add_class("app-page");
  _root.set_valign(Gtk::ALIGN_FILL);
  _root.set_halign(Gtk::ALIGN_FILL);

  auto* centre = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  centre->set_valign(Gtk::ALIGN_CENTER);
  centre->set_halign(Gtk::ALIGN_CENTER);
  // The box receives all the spare height through the expansion, while its centre alignment keeps
  // it at its natural size in the middle.
  centre->set_vexpand(true);
  _spinner.set_name("loading-spinner");
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.start();
  _status.set_name("loading-status");
  _status.get_style_context()->add_class("subdued");
  _status.set_justify(Gtk::JUSTIFY_CENTER);
  wrapText(_status);
  centre->pack_start(_spinner, Gtk::PACK_SHRINK);
  centre->pack_start(_status, Gtk::PACK_SHRINK);
  _root.pack_start(*centre, Gtk::PACK_EXPAND_WIDGET);
  _root.show_all();

  // Shows the key that is already set, so the line does not stay blank until the next change.
  showStatus(statusKey.value());
  // Only the line follows the key; the page itself stays as it is.
  _statusChanged = statusKey.listen([this](const std::string& key) { showStatus(key); });
}

LoadingScreen::~LoadingScreen() = default;

// The translation happens only when a key arrives, so a language change shows with the next key.
// The empty key clears the line without asking the translator.
void LoadingScreen::showStatus(const std::string& key) {
  _status.set_text(key.empty() ? std::string() : _translate(key));
}

}  // namespace client
