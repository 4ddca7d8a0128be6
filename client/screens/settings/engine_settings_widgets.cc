/*
 * Supplies the shared look and the small building blocks of the settings screens: style rules,
 * icon and colour lookups, labels, button marking, a busy button and a banner. The style is a
 * function registered with the theme, and the widgets refer to its rules by class name, so those
 * classes have no effect until it is registered. The banner registers it on its own; the other
 * helpers here leave that to the screen that uses them. Widgets returned by reference are managed
 * and belong to the container they are packed into.
 */
#include "client/screens/settings/engine_settings_widgets.h"

#include <map>

#include <gtkmm/separator.h>

#include "client/components/text_wrap.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// Writes the rules from the scale and the colour scheme in `s` and keeps nothing between calls, so
// another scale or scheme needs just another call. Several rules have equal weight, and then the
// later one wins: their order matters.
std::string sharedStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".es-column { padding: " + s.px(8) + " " + s.px(16) + " " + s.px(24) + " " + s.px(16) + "; }\n";
  css += ".es-section-label { font-size: " + s.px(12) + "; font-weight: 600; color: " + c.onSurfaceVariant.css() +
         "; margin: " + s.px(16) + " 0 " + s.px(8) + " " + s.px(4) + "; }\n";
  css += ".es-field-label { font-size: " + s.px(13) + "; font-weight: 600; color: " + c.onSurfaceVariant.css() +
         "; margin: " + s.px(14) + " 0 " + s.px(6) + " 0; }\n";
  css += ".es-divider { min-height: " + s.px(0.5) + "; background-color: " + c.outlineVariant.withAlpha(0.5).css() +
         "; margin-left: " + s.px(48) + "; }\n";
  css += ".es-row { padding: " + s.px(12) + " " + s.px(14) + "; }\n";
  css += ".es-row-icon { color: " + c.onSurfaceVariant.css() + "; margin-right: " + s.px(14) + "; }\n";
  css += ".es-row-title { font-size: " + s.px(14) + "; color: " + c.onSurface.css() + "; }\n";
  css += ".es-row-desc { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() + "; margin-top: " +
         s.px(2) + "; }\n";
  css += ".es-row-value { font-size: " + s.px(13) + "; color: " + c.onSurfaceVariant.css() + "; margin: 0 " + s.px(6) +
         "; }\n";
  // Sets the font family alone, so it can be combined with a class that gives size and colour, as
  // the picker does with the row's description.
  css += ".es-mono { font-family: monospace; }\n";
  css += ".es-dim { opacity: 0.4; }\n";
  css += ".es-note { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() + "; margin: " + s.px(10) + " " +
         s.px(4) + "; }\n";
  css += ".es-banner { background-color: " + c.primary.withAlpha(0.10).css() + "; border-radius: " + s.px(12) +
         "; padding: " + s.px(10) + " " + s.px(12) + "; margin-bottom: " + s.px(12) + "; }\n";
  css += ".es-banner image { color: " + c.primary.css() + "; margin-right: " + s.px(10) + "; }\n";
  css += ".es-banner label.es-banner-text { font-size: " + s.px(13) + "; color: " + c.onSurface.css() + "; }\n";
  // The filled and the outlined button share their measures, so a pair of them lines up. Without
  // `background-image: none` the toolkit's own gradient could cover the background colour.
  css += "button.es-filled, button.es-outlined { min-height: " + s.px(40) + "; border-radius: " + s.px(12) +
         "; padding: 0 " + s.px(16) + "; font-size: " + s.px(14) + "; font-weight: 600; box-shadow: none; "
         "background-image: none; transition: none; }\n";
  css += "button.es-filled { background-color: " + c.primary.css() + "; color: " + c.onPrimary.css() +
         "; border: none; }\n";
  // The label, the "+" of an add button and the spinner of a busy one, also while disabled: the
  // toolkit's own greys vanish on the primary colour.
  css += "button.es-filled label, button.es-filled image, button.es-filled spinner, "
         "button.es-filled:disabled label, button.es-filled:disabled image, button.es-filled:disabled spinner "
         "{ color: " + c.onPrimary.css() + "; }\n";
  // The label keeps its colour when disabled, so the fading of the whole button is what shows the
  // state.
  css += "button.es-filled:disabled { opacity: 0.6; }\n";
  css += "button.es-outlined { background-color: transparent; border: " + s.px(1) + " solid " + c.outline.css() +
         "; color: " + c.onSurface.css() + "; }\n";
  // Changes the border and label colours and nothing else, so the shape has to come from
  // es-outlined. It stands after that rule because both weigh the same and this border colour has
  // to win.
  css += "button.es-danger { border-color: #E04B4B; }\n";
  css += "button.es-danger label { color: #E04B4B; }\n";
  // Used beside es-filled, as in the banner. It has to stay below the common button rule, or the
  // height of 40 would win over the 30 here.
  css += "button.es-small { min-height: " + s.px(30) + "; padding: 0 " + s.px(12) + "; font-size: " + s.px(13) + "; }\n";
  css += ".es-empty { margin-top: " + s.px(60) + "; }\n";
  css += ".es-empty image { color: " + c.onSurfaceVariant.withAlpha(0.5).css() + "; }\n";
  css += ".es-empty-title { font-size: " + s.px(16) + "; font-weight: 600; color: " + c.onSurface.css() +
         "; margin-top: " + s.px(12) + "; }\n";
  css += ".es-empty-hint { font-size: " + s.px(13) + "; color: " + c.onSurfaceVariant.css() + "; margin: " + s.px(6) +
         " " + s.px(24) + " " + s.px(16) + " " + s.px(24) + "; }\n";
  css += ".es-chip { font-size: " + s.px(11) + "; font-weight: 600; border-radius: " + s.px(6) + "; padding: " +
         s.px(1) + " " + s.px(6) + "; margin-left: " + s.px(6) + "; }\n";
  css += "button.es-choice { min-height: " + s.px(34) + "; border-radius: " + s.px(10) + "; padding: 0 " + s.px(10) +
         "; font-size: " + s.px(13) + "; box-shadow: none; background-image: none; transition: none; border: " + s.px(1) + " solid " +
         c.outlineVariant.css() + "; background-color: transparent; color: " + c.onSurface.css() + "; }\n";
  // The toolkit's theme may colour labels and images directly, so the colour is set on these too
  // and not just on the button.
  css += "button.es-choice label, button.es-choice image { color: " + c.onSurface.css() + "; }\n";
  css += "button.es-choice.selected { background-color: " + c.primary.css() + "; border-color: " + c.primary.css() +
         "; }\n";
  // A fixed white and not the scheme's colour for text on primary, because the selected background
  // may also be the green or red of an action.
  css += "button.es-choice.selected label, button.es-choice.selected image { color: white; }\n";
  css += ".es-sheet-title { font-size: " + s.px(18) + "; font-weight: 700; color: " + c.onSurface.css() +
         "; margin: " + s.px(4) + " 0 " + s.px(4) + " 0; }\n";
  css += ".es-sheet-desc { font-size: " + s.px(13) + "; color: " + c.onSurfaceVariant.css() + "; margin-bottom: " +
         s.px(10) + "; }\n";
  css += ".es-help { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() + "; margin-top: " + s.px(6) +
         "; }\n";
  css += ".es-sheet-buttons { margin-top: " + s.px(20) + "; }\n";
  // The text colour at low strength serves as the background, 6 % in a dark scheme and 4 % in a
  // light one.
  css += ".es-selector { border-radius: " + s.px(12) + "; padding: 0 " + s.px(12) + "; min-height: " + s.px(48) +
         "; background-color: " + c.onSurface.withAlpha(c.dark() ? 0.06 : 0.04).css() + "; }\n";
  css += ".es-selector label { font-size: " + s.px(14) + "; color: " + c.onSurface.css() + "; margin-left: " +
         s.px(10) + "; }\n";
  css += ".es-selector image { color: " + c.onSurfaceVariant.css() + "; }\n";
  css += ".es-pick-row { padding: " + s.px(8) + " " + s.px(4) + "; }\n";
  // The three classes in this selector outweigh the plain row title, so the current entry's colour
  // wins.
  css += ".es-pick-row .es-row-title.current { font-weight: 700; color: " + c.primary.css() + "; }\n";
  css += ".es-mark-on { color: " + c.primary.css() + "; }\n";
  css += ".es-mark-off { color: " + c.outline.css() + "; }\n";
  css += ".es-placeholder { background-color: " + c.primary.withAlpha(0.10).css() + "; border-radius: " + s.px(8) +
         "; }\n";
  css += ".es-placeholder image { color: " + c.primary.css() + "; }\n";
  css += ".es-count { font-size: " + s.px(13) + "; color: " + c.primary.css() + "; font-weight: 600; }\n";
  // The action colours: direct green, block red, proxy the primary colour; chips on a 14 % tint.
  const std::pair<const char*, ui::Color> actions[] = {{"proxy", c.primary},
                                                       {"direct", ui::Color::fromHex("#0EB57A")},
                                                       {"block", ui::Color::fromHex("#E04B4B")}};
  // Writes two rules per action. For "direct" these are `.es-chip-direct`, green text on a green
  // tint, and `button.es-choice.es-action-direct.selected` with a solid green background. The
  // second has one class more than the general selected rule and so wins over its primary colour.
  // The colours are repeated in actionColor and have to be changed in both places.
  for (const auto& [name, color] : actions) {
    const std::string n = name;
    css += ".es-chip-" + n + " { color: " + color.css() + "; background-color: " + color.withAlpha(0.14).css() + "; }\n";
    css += "button.es-choice.es-action-" + n + ".selected { background-color: " + color.css() + "; border-color: " +
           color.css() + "; }\n";
  }
  // The shape of a chip with the primary colours built in, so a badge needs a single class where a
  // chip needs two.
  css += ".es-badge { font-size: " + s.px(11) + "; font-weight: 600; border-radius: " + s.px(6) + "; padding: " +
         s.px(1) + " " + s.px(6) + "; margin-left: " + s.px(6) + "; color: " + c.primary.css() +
         "; background-color: " + c.primary.withAlpha(0.14).css() + "; }\n";
  return css;
}

}  // namespace

// Can be called by every screen that uses the classes: a static local is initialised once, so the
// first call registers the style and later ones do nothing.
void useEngineSettingsStyle() {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("engine-settings", sharedStyle);
    return true;
  }();
  (void)registered;
}

// Translates the icon names used in the code into names of the desktop's icon theme: "lan" gives
// "network-workgroup-symbolic". Several names may share a picture, as "public" and "http" do.
std::string themedIcon(const std::string& materialName) {
  static const std::map<std::string, std::string> icons{
      {"public", "web-browser-symbolic"},
      {"dns", "network-server-symbolic"},
      {"manage_search", "system-search-symbolic"},
      {"router", "network-wired-symbolic"},
      {"terminal", "utilities-terminal-symbolic"},
      {"apps", "view-app-grid-symbolic"},
      {"alt_route", "mail-forward-symbolic"},
      {"bolt", "network-transmit-receive-symbolic"},
      {"call_made", "go-jump-symbolic"},
      {"block", "action-unavailable-symbolic"},
      {"lan", "network-workgroup-symbolic"},
      {"http", "web-browser-symbolic"},
      {"account_tree", "view-list-symbolic"},
      {"route", "mail-forward-symbolic"},
      {"tune", "preferences-other-symbolic"},
  };
  auto it = icons.find(materialName);
  return it == icons.end() ? "image-missing-symbolic" : it->second;
}

// Everything but "direct" and "block" gets the primary colour, also an empty or unknown action.
// That colour is read at the call, so a caller that keeps the result does not follow a later
// change of the scheme.
ui::Color actionColor(const std::string& action) {
  if (action == "direct") return ui::Color::fromHex("#0EB57A");
  if (action == "block") return ui::Color::fromHex("#E04B4B");
  return ui::Theme::instance().scheme().primary;
}

// The text may be empty: callers that use LocaleTexts create the label blank and let the text key
// fill it.
Gtk::Label& fieldLabel(const std::string& text, const std::string& styleClass) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->get_style_context()->add_class(styleClass);
  label->set_xalign(0);
  return *label;
}

// Drops the answer, which gives a task without a result as the page needs for its scope. The
// sheet's task is taken by value and so lives until it has finished.
async::Task<void> awaitSheet(async::Task<std::optional<bool>> sheet) { co_await std::move(sheet); }

// Goes through all buttons, so one call both sets the new mark and clears the old one. With
// "socks" and "http" and `chosen` "http", the first loses the class and the second gets it. A name
// that matches no button clears them all.
void markChosen(const std::vector<std::pair<std::string, Gtk::Button*>>& buttons, const std::string& chosen) {
  for (const auto& [name, button] : buttons) {
    if (name == chosen) {
      button->get_style_context()->add_class("selected");
    } else {
      button->get_style_context()->remove_class("selected");
    }
  }
}

// The box is empty and brings no size or colour; the thin line comes from its class.
Gtk::Widget& rowDivider() {
  auto* line = Gtk::make_managed<Gtk::Box>();
  line->get_style_context()->add_class("es-divider");
  return *line;
}

// The face holds the label and the spinner as two named children, of which setBusy shows one.
BusyButton::BusyButton(const std::string& name, const std::string& label, const std::string& styleClass)
    : _label(label) {
  set_name(name);
  get_style_context()->add_class(styleClass);
  _spinner.set_size_request(16, 16);
  _face.add(_label, "label");
  _face.add(_spinner, "busy");
  // The face asks for the size of the child it shows, not of the larger of the two.
  _face.set_homogeneous(false);
  add(_face);
  // A child has to be visible itself before the face can switch to it. The button as a whole is
  // left for its container to show.
  _face.show_all();
}

// A busy button is insensitive, so the action cannot be started twice. The spinner is stopped when
// idle, so it does not go on turning behind the label. Setting the same state again changes
// nothing.
void BusyButton::setBusy(bool busy) {
  set_sensitive(!busy);
  if (busy) {
    _spinner.start();
    _face.set_visible_child("busy");
  } else {
    _spinner.stop();
    _face.set_visible_child("label");
  }
}

// The prefix keeps the names of several banners apart: "chain" gives "chain-banner" and
// "chain-apply".
PendingBanner::PendingBanner(const std::string& prefix, const std::string& text, const std::string& applyLabel,
                             std::function<void()> onApply)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), _text(text), _apply(prefix + "-apply", applyLabel, "es-filled") {
  useEngineSettingsStyle();
  set_name(prefix + "-banner");
  get_style_context()->add_class("es-banner");
  _text.get_style_context()->add_class("es-banner-text");
  _text.set_xalign(0);
  wrapText(_text);
  _apply.get_style_context()->add_class("es-small");
  _apply.set_valign(Gtk::ALIGN_CENTER);
  _apply.signal_clicked().connect([onApply = std::move(onApply)] {
    // Runs a copy, because the action may lead to the banner's destruction and with it to that of
    // this handler and the function it holds. An empty function is skipped.
    auto fn = onApply;
    if (fn) fn();
  });
  pack_start(_icon, Gtk::PACK_SHRINK);
  pack_start(_text, Gtk::PACK_EXPAND_WIDGET);
  pack_end(_apply, Gtk::PACK_SHRINK);
  show_all();
  // Comes after show_all, which has made the children visible. From here on a show_all of the page
  // passes the banner by, and set alone decides whether it is seen.
  set_no_show_all(true);
}

// The banner shows while a change is pending, and its button turns busy while that change is being
// applied. Callers pass both states each time, since neither is remembered here.
void PendingBanner::set(bool pending, bool applying) {
  set_visible(pending);
  _apply.setBusy(applying);
}

}  // namespace client
