#include "client/screens/startup_failure_screen.h"

#include <gtkmm/cssprovider.h>
#include <pangomm/attrlist.h>

#include "client/components/text_wrap.h"

namespace client {
namespace {

// Pixel sizes through Pango, since no application style sheet is loaded on this path.
void setTextStyle(Gtk::Label& label, int pixels, bool semiBold) {
  Pango::AttrList attrs;
  auto size = Pango::Attribute::create_attr_size_absolute(pixels * PANGO_SCALE);
  attrs.insert(size);
  if (semiBold) {
    auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_SEMIBOLD);
    attrs.insert(weight);
  }
  label.set_attributes(attrs);
}

// At most eight lines. The label's own line limit counts per paragraph, so an error text of many
// short lines is cut here first; the label then limits a single long line that wraps.
std::string firstLines(const std::string& text, int count) {
  std::size_t at = 0;
  for (int line = 0; line < count; ++line) {
    at = text.find('\n', at);
    if (at == std::string::npos) return text;
    ++at;
  }
  std::string cut = text.substr(0, at - 1);
  // Only a real remainder counts: a final newline is not a ninth line.
  if (text.find_first_not_of("\n", at) == std::string::npos) return cut;
  return cut + "…";
}

}  // namespace

StartupFailureScreen::StartupFailureScreen(std::string error, CrashLogPath crashLogPath)
    : ui::Page("startup-failure") {
  _root.set_name("startup-failure");
  _root.set_valign(Gtk::ALIGN_CENTER);
  _root.set_halign(Gtk::ALIGN_FILL);
  _root.set_spacing(12);
  _root.property_margin() = 24;

  _icon.set_from_icon_name("dialog-error", Gtk::ICON_SIZE_DIALOG);
  _icon.set_pixel_size(40);
  _icon.set_halign(Gtk::ALIGN_START);

  _title.set_text("启动失败\nFailed to start");
  setTextStyle(_title, 18, true);

  _error.set_name("startup-failure-error");
  _error.set_text(firstLines(error, 8));
  _error.set_selectable(true);
  wrapText(_error);
  _error.set_lines(8);
  _error.set_ellipsize(Pango::ELLIPSIZE_END);
  _error.set_max_width_chars(1);
  _error.set_hexpand(true);

  // The window gives the first focusable widget the focus, and a label that gets the focus
  // selects itself whole: the page should open with nothing selected.
  _error.signal_grab_focus().connect([this] { _error.select_region(0, 0); }, true);

  _path.set_name("startup-failure-path");
  _path.set_selectable(true);
  wrapText(_path);
  _path.set_line_wrap_mode(Pango::WRAP_CHAR);
  _path.set_max_width_chars(1);
  _path.set_hexpand(true);
  setTextStyle(_path, 12, false);

  for (Gtk::Label* l : {&_title, &_error, &_path}) l->set_xalign(0);
  _root.pack_start(_icon, Gtk::PACK_SHRINK);
  _root.pack_start(_title, Gtk::PACK_SHRINK);
  _root.pack_start(_error, Gtk::PACK_SHRINK);
  _root.pack_start(_path, Gtk::PACK_SHRINK);
  _root.show_all();
  _path.hide();
  // Light paper and dark text of its own, whatever the window under it shows.
  auto paper = Gtk::CssProvider::create();
  paper->load_from_data("#startup-failure-frame { background-color: #FAFAFA; }\n"
                        "#startup-failure-frame label { color: #1C1B1F; }\n");
  _frame.set_name("startup-failure-frame");
  _frame.set_visible_window(true);
  _frame.get_style_context()->add_provider(paper, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  for (Gtk::Label* l : {&_title, &_error, &_path}) {
    l->get_style_context()->add_provider(paper, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  _frame.add(_root);
  _frame.show();

  if (crashLogPath) scope().spawn(askPath(this, std::move(crashLogPath)), "crash log path");
}

StartupFailureScreen::~StartupFailureScreen() = default;

async::Task<void> StartupFailureScreen::askPath(StartupFailureScreen* self,
                                                CrashLogPath crashLogPath) {
  // The page's own scope: nothing below runs once the page has gone.
  std::optional<std::string> path = co_await crashLogPath();
  if (path) self->showPath(*path);
}

void StartupFailureScreen::showPath(const std::string& path) {
  _path.set_text("请把这个文件发给客服 / Please send this file to support:\n" + path);
  _path.show();
}

}  // namespace client
