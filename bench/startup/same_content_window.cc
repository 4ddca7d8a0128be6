// The fair baseline of the memory row: a gtkmm window of the client's size that draws the kinds
// of content the home page draws, and nothing else. Chinese text (the default locale's script)
// and Latin text in regular and bold face make Pango and FreeType load and shape the same fonts;
// symbolic icons through the icon theme load the SVG loader; a CSS provider styles cards as the
// theme does. What the client holds beyond this window is its own.
#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

namespace {

const char* kCss = R"(
window { background-color: #f5f5f7; }
.card { background-color: #ffffff; border-radius: 16px; padding: 14px; margin: 6px 12px; }
.title { font-size: 17px; font-weight: bold; color: #1c1c1e; }
.muted { font-size: 12px; color: #8e8e93; }
.value { font-size: 22px; font-weight: bold; color: #ea8072; }
.chip { background-color: rgba(234, 128, 114, 0.12); border-radius: 8px; padding: 2px 8px; }
)";

// Home-page kinds of text: headings and labels in Chinese, node names and figures in Latin.
struct Line {
  const char* text;
  const char* style;
};
const Line kCards[][3] = {
    {{"当前套餐", "muted"}, {"专业套餐 Pro", "title"}, {"2027-03-01 到期 · 剩余 120 天", "muted"}},
    {{"流量使用", "muted"}, {"123.45 GB / 300 GB", "value"}, {"重置流量 · 续费", "chip"}},
    {{"当前节点", "muted"}, {"香港 Hong Kong 01", "title"}, {"vless · 128 ms", "muted"}},
    {{"系统代理", "title"}, {"增强模式", "title"}, {"Rule · Global · 已就绪", "muted"}},
};
const char* kIcons[] = {"go-previous-symbolic", "emblem-ok-symbolic", "dialog-information-symbolic",
                        "view-refresh-symbolic", "process-working-symbolic"};

}  // namespace

int main(int argc, char** argv) {
  auto app = Gtk::Application::create("org.example.bench.content", Gio::APPLICATION_NON_UNIQUE);
  Gtk::Window window;
  window.set_default_size(400, 647);
  window.set_resizable(false);

  auto css = Gtk::CssProvider::create();
  css->load_from_data(kCss);
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  auto* page = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* icons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  for (const char* name : kIcons) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(name, Gtk::ICON_SIZE_BUTTON);
    icons->pack_start(*image, Gtk::PACK_SHRINK);
  }
  icons->get_style_context()->add_class("card");
  page->pack_start(*icons, Gtk::PACK_SHRINK);
  for (const auto& card : kCards) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    box->get_style_context()->add_class("card");
    for (const auto& line : card) {
      auto* label = Gtk::make_managed<Gtk::Label>(line.text);
      label->set_xalign(0);
      label->get_style_context()->add_class(line.style);
      box->pack_start(*label, Gtk::PACK_SHRINK);
    }
    page->pack_start(*box, Gtk::PACK_SHRINK);
  }
  window.add(*page);
  page->show_all();
  return app->run(window, argc, argv);
}
