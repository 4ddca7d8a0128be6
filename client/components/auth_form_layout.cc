/*
 * Builds the whole form frame in the constructor and leaves the screen to fill in texts and fields
 * through the accessors and addField. The constructor stacks the optional top bar, the scrolling
 * column and the fixed bottom button, then connects the two buttons to the callbacks in the
 * Config. After that only setLoading changes the state: it sets the flag that the submit handler
 * tests, and switches the button's face between label and spinner.
 */
#include "client/components/auth_form_layout.h"

#include <gtkmm/image.h>

#include "client/components/key_control.h"
#include "client/components/text_wrap.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/page.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string authStyle(const ui::StyleContext& s) {
  std::string css;
  css += ".auth-title { font-size: " + s.px(24) + "; font-weight: 600; }\n";
  css += ".auth-subtitle { font-size: " + s.px(14) + "; margin-top: " + s.px(8) +
         "; margin-bottom: " + s.px(28) + "; }\n";
  css += ".auth-content { padding: 0 " + s.px(24) + "; }\n";
  css += ".auth-fields { }\n";
  css += ".auth-bottom { padding: " + s.px(8) + " " + s.px(24) + " " + s.px(16) + " " +
         s.px(24) + "; }\n";
  css += ".auth-top-bar { min-height: " + s.px(56) + "; padding: 0 " + s.px(8) + "; }\n";
  css += ".auth-top-bar button { background: none; border: none; box-shadow: none; min-width: " +
         s.px(40) + "; min-height: " + s.px(40) + "; }\n";
  css += "button.auth-link { background: none; border: none; box-shadow: none; padding: " +
         s.px(4) + " 0; color: " + s.scheme.primary.css() + "; font-size: " + s.px(14) + "; }\n";
  css += "button.auth-link label, button.auth-link image { color: inherit; }\n";
  css += "button.auth-link image { margin-right: " + s.px(6) + "; }\n";
  css += ".auth-submit spinner { color: " + s.scheme.onPrimary.css() + "; }\n";
  return css;
}

}  // namespace

AuthFormLayout::AuthFormLayout(Config config)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _config(std::move(config)) {
  // A static local is initialised once, so the style is registered by the first form and not again
  // by later ones.
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("auth-form", authStyle);
    return true;
  }();
  (void)registered;
  get_style_context()->add_class("app-page");

  // Without showBack the bar and its button stay out of the layout, and the scrolling part begins
  // at the top edge.
  if (_config.showBack) {
    _topBar.get_style_context()->add_class("auth-top-bar");
    _back.set_name("auth-back");
    _back.set_relief(Gtk::RELIEF_NONE);
    _back.set_image_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_BUTTON);
    _back.set_valign(Gtk::ALIGN_CENTER);
    ui::markBackControl(_back);
    nameInLanguage(_back, [] { return l10n::tr("common.back"); });
    _back.signal_clicked().connect([this] {
      if (_config.onBack) {
        // Going back may close the screen and destroy this layout along with _config. The local
        // copy keeps the function alive until its call returns.
        auto back = _config.onBack;
        back();
      }
    });
    _topBar.pack_start(_back, Gtk::PACK_SHRINK);
    pack_start(_topBar, Gtk::PACK_SHRINK);
  }

  _title.set_name("auth-title");
  _title.get_style_context()->add_class("auth-title");
  _title.set_xalign(0);
  wrapText(_title);
  _subtitle.set_name("auth-subtitle");
  _subtitle.get_style_context()->add_class("auth-subtitle");
  _subtitle.get_style_context()->add_class("subdued");
  _subtitle.set_xalign(0);
  wrapText(_subtitle);

  _fields.set_spacing(12);
  _fields.get_style_context()->add_class("auth-fields");
  _content.get_style_context()->add_class("auth-content");
  // Centred in the page while it fits; the scrolled window takes over when it does not.
  _content.set_valign(Gtk::ALIGN_CENTER);
  _content.pack_start(_title, Gtk::PACK_SHRINK);
  _content.pack_start(_subtitle, Gtk::PACK_SHRINK);
  _content.pack_start(_fields, Gtk::PACK_SHRINK);
  // No horizontal scrolling: the column takes the page's width, which is what makes the title and
  // subtitle wrap instead of running off to the side.
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll.set_overlay_scrolling(true);
  _scroll.set_kinetic_scrolling(false);
  _scroll.add(_content);
  _scroll.set_vexpand(true);
  pack_start(_scroll, Gtk::PACK_EXPAND_WIDGET);

  _submit.set_name("auth-submit");
  _submit.get_style_context()->add_class("filled");
  _submit.get_style_context()->add_class("auth-submit");
  _spinner.set_name("auth-submit-spinner");
  // Both faces live in one stack under a name. A stack is as large as its largest child by
  // default, so the button keeps its size when the faces change.
  _submitFace.add(_submitLabel, "label");
  _submitFace.add(_spinner, "spinner");
  _submit.add(_submitFace);
  _submit.signal_clicked().connect([this] {
    // A press while loading does nothing, however it reaches the button.
    if (_loading || !_config.onSubmit) return;
    // Copied for the same reason as the back callback: submitting may end with this form gone.
    auto submit = _config.onSubmit;
    submit();
  });
  auto* bottom = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  bottom->get_style_context()->add_class("auth-bottom");
  bottom->pack_start(_submit, Gtk::PACK_SHRINK);
  pack_end(*bottom, Gtk::PACK_SHRINK);
  show_all();
  // Comes after show_all because a stack does not switch to a child that is still hidden.
  _submitFace.set_visible_child("label");
}

// The constructor's show_all ran before any field was there, so each field is shown here as it is
// added.
void AuthFormLayout::addField(Gtk::Widget& field) {
  _fields.pack_start(field, Gtk::PACK_SHRINK);
  field.show();
}

// Safe to repeat with the same value. The flag goes first, so a click handler running from here on
// already sees it, and the spinner turns only while it is the visible face.
void AuthFormLayout::setLoading(bool loading) {
  _loading = loading;
  _submit.set_sensitive(!loading);
  if (loading) {
    _submitFace.set_visible_child("spinner");
    _spinner.start();
  } else {
    _spinner.stop();
    _submitFace.set_visible_child("label");
  }
}

}  // namespace client
