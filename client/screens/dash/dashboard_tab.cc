/*
 * Builds the placeholder page: a named, styled box shown at once.
 */
#include "client/screens/dash/dashboard_tab.h"

namespace client {

EmptyTab::EmptyTab(const std::string& name) {
  _box.set_name(name);
  _box.get_style_context()->add_class("app-page");
  _box.show();
}

}  // namespace client
