/*
 * Holds the three tab pages in a stack with a tab bar laid over its foot, and keeps both in step
 * with the view model's current index. A press only changes the model; the listener on the index
 * calls show, which switches the stack, starts the icon animations and repaints. Animation steps
 * and theme changes repaint through paintTab as well, and a locale change renews the labels.
 */
#include "client/screens/dash/dashboard_screen.h"

#include "client/components/key_control.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// This array and the next are indexed by tab and must keep the order of _pages: home, purchase,
// settings.
constexpr const char* kLabelKeys[] = {"tab.home", "tab.purchase", "tab.settings"};
constexpr TabIcon::Shape kShapes[] = {TabIcon::Shape::home, TabIcon::Shape::bag, TabIcon::Shape::gear};

std::string dashboardStyle(const ui::StyleContext& s) {
  const std::string muted = s.scheme.dark() ? "rgba(255,255,255,0.54)" : "rgba(0,0,0,0.45)";
  std::string css;
  css += "#dashboard-tab-bar { margin: 0 " + s.px(16) + " " + s.px(16) + " " + s.px(16) + "; }\n";
  css += ".tab-face { padding: " + s.px(6) + " 0; }\n";
  css += ".tab-label { font-size: " + s.px(11) + "; color: " + muted + "; margin-top: " + s.px(2) + "; }\n";
  css += ".tab-label.selected { font-weight: 600; color: " + s.scheme.primary.css() + "; }\n";
  return css;
}

// The same two tones as muted in dashboardStyle; change them together, or the icons and labels of
// unselected tabs no longer match.
ui::Color mutedColor() {
  return ui::Theme::instance().dark() ? ui::Color{1, 1, 1, 0.54} : ui::Color{0, 0, 0, 0.45};
}

}  // namespace

DashboardScreen::DashboardScreen(Translate translate, DashboardPages pages, PageMaker signIn)
    : ui::Page("dashboard"), _translate(std::move(translate)) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("dashboard", dashboardStyle);
    return true;
  }();
  (void)registered;

  // All three pages are made now, so the plans and settings pages start loading before their
  // tabs are first chosen.
  _pages[0] = pages.home ? pages.home([this] { _model.goPurchase(); }) : nullptr;
  _pages[1] = pages.purchase ? pages.purchase() : nullptr;
  _pages[2] = pages.settings ? pages.settings(std::move(signIn)) : nullptr;
  for (int i = 0; i < DashboardViewModel::tabCount; ++i) {
    // An absent maker or a null page gets a placeholder, so the loops below can dereference each
    // slot.
    if (!_pages[i]) _pages[i] = std::make_unique<EmptyTab>("empty-tab-" + std::to_string(i));
    _pages[i]->followScope(scope());
  }
  // A page that does not implement the hooks interface gives a null pointer here.
  _model.setHomePage(dynamic_cast<HomePageHooks*>(_pages[0].get()));
  _model.setSettingsPage(dynamic_cast<SettingsPageHooks*>(_pages[2].get()));

  _root.set_name("dashboard-screen");
  _root.get_style_context()->add_class("app-page");
  _stack.set_name("dashboard-pages");
  _stack.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  // The window's size is fixed, so the pages need not share one size: measured only when shown,
  // the plans and settings pages do not lay out their text (and have its glyphs read from the
  // fonts) at start, while the home page is the one on screen.
  _stack.set_homogeneous(false);
  for (int i = 0; i < DashboardViewModel::tabCount; ++i) {
    _stack.add(_pages[i]->widget(), "tab-page-" + std::to_string(i));
  }
  _root.add(_stack);

  _bar.set_name("dashboard-tab-bar");
  _bar.set_valign(Gtk::ALIGN_END);
  _barRow.set_homogeneous(true);
  for (int i = 0; i < DashboardViewModel::tabCount; ++i) {
    Tab& tab = _tabs[i];
    // i is captured by value, so each button keeps its own number after the loop has moved on.
    tab.button = std::make_unique<Pressable>([this, i] { _model.selectTab(i); });
    tab.button->set_name("tab-" + std::to_string(i));
    tab.icon = std::make_unique<TabIcon>(kShapes[i]);
    tab.icon->set_name("tab-icon-" + std::to_string(i));
    tab.label.set_name("tab-label-" + std::to_string(i));
    tab.label.get_style_context()->add_class("tab-label");
    auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    face->get_style_context()->add_class("tab-face");
    face->set_halign(Gtk::ALIGN_CENTER);
    face->pack_start(*tab.icon, Gtk::PACK_SHRINK);
    face->pack_start(tab.label, Gtk::PACK_SHRINK);
    tab.button->add(*face);
    tab.selection = std::make_unique<ui::Animation>(std::chrono::milliseconds(200));
    tab.tick = tab.selection->signalValue().connect([this, i](double) { paintTab(i); });
    _barRow.pack_start(*tab.button, Gtk::PACK_EXPAND_WIDGET);
  }
  setTexts();
  _localeChanged = l10n::onLocaleChanged([this] { setTexts(); });
  _bar.setChild(_barRow);
  _root.add_overlay(_bar);
  // The bar lies over the foot of the page: the page's controls come first.
  focusInOrder(_root, {&_stack, &_bar});
  // GtkStack switches only to a child that is visible, so this must come before the show call
  // below.
  _root.show_all();

  // Puts the first tab at its end state, so that show has nothing to animate at start when index 0
  // is current.
  _tabs[0].selection->setValue(1);
  show(_model.currentIndex.value());
  _indexSub = _model.currentIndex.listen([this](int index) { show(index); });
  _themeChanged = ui::Theme::instance().signalChanged().connect([this] {
    for (int i = 0; i < DashboardViewModel::tabCount; ++i) paintTab(i);
  });
}

DashboardScreen::~DashboardScreen() {
  // The pages own their widgets: take them out of the stack before they go.
  for (auto& page : _pages) {
    // The parent check skips a page whose widget is not in the stack, as GTK complains about
    // removing a widget from a container that does not hold it.
    if (page && page->widget().get_parent() == &_stack) _stack.remove(page->widget());
  }
}

void DashboardScreen::setTexts() {
  for (int i = 0; i < DashboardViewModel::tabCount; ++i) _tabs[i].label.set_text(_translate(kLabelKeys[i]));
}

void DashboardScreen::show(int index) {
  _stack.set_visible_child("tab-page-" + std::to_string(index));
  for (int i = 0; i < DashboardViewModel::tabCount; ++i) {
    Tab& tab = _tabs[i];
    const bool selected = i == index;
    auto context = tab.label.get_style_context();
    if (selected) context->add_class("selected");
    else context->remove_class("selected");
    // Tested by the animation's value, so a tab at rest is not restarted: going from 0 to 2, tab 0
    // at 1 reverses, tab 2 at 0 runs forward and tab 1 at 0 stays as it is.
    if (selected && tab.selection->value() < 1) tab.selection->forward();
    if (!selected && tab.selection->value() > 0) tab.selection->reverse();
    paintTab(i);
  }
}

void DashboardScreen::paintTab(int index) {
  Tab& tab = _tabs[index];
  const double v = tab.selection->value(ui::curves::easeInOut);
  // Read from the model, as animation steps and theme changes bring no news of which tab is
  // current.
  const bool selected = index == _model.currentIndex.value();
  const ui::Color primary = ui::Theme::instance().scheme().primary;
  // The icon grows with the eased value: 1.0 times its size at v = 0, 1.075 at 0.5 and 1.15 at 1,
  // while its colour moves from muted to primary.
  tab.icon->set(selected, mutedColor().mix(primary, v), 1.0 + 0.15 * v);
}

}  // namespace client
