/*
 * Stacks a failure's text above a Retry button whose click calls the handler given at
 * construction, if there is one; the owner sets the text and toggles the whole box.
 */
#include "client/components/load_error_view.h"

#include "client/components/list_page_body.h"
#include "client/components/locale_text.h"
#include "client/components/text_wrap.h"

namespace client {

LoadErrorView::LoadErrorView(const std::string& name, const Translate& translate, std::function<void()> retry)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  ListPageBody::registerStyles();
  _error.set_name(name + "-error");
  _error.get_style_context()->add_class("list-page-message");
  wrapText(_error);
  _error.set_justify(Gtk::JUSTIFY_CENTER);
  _retry.set_name(name + "-retry");
  _retry.get_style_context()->add_class("list-page-retry");
  followLocale(_retry, translate, "common.retry");
  _retry.set_halign(Gtk::ALIGN_CENTER);
  _retry.signal_clicked().connect([retry = std::move(retry)] {
    if (retry) retry();
  });
  pack_start(_error, Gtk::PACK_SHRINK);
  pack_start(_retry, Gtk::PACK_SHRINK);
  // show_all() from outside skips this box and its children, so both are shown here and appear as
  // soon as the box itself is made visible.
  set_no_show_all(true);
  _error.show();
  _retry.show();
}

}  // namespace client
