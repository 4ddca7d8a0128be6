/*
 * Opens a bottom sheet where the user searches a list, ticks entries and gets the ticked values
 * back. The sheet's handlers change the picker model, and the model's change hook runs one render
 * function that brings the count, the done button, the spinner and the list up to date. The list
 * is rebuilt when the filtered entries differ from those it was built for; otherwise its rows stay
 * and their marks are redrawn. The handlers share one state object by plain reference, so that
 * object has to live as long as the widgets. The model is started last, once the widgets and the
 * redraw hooks are in place.
 */
#include "client/screens/settings/app_picker_sheet.h"

#include <algorithm>
#include <memory>

#include <gdkmm/pixbufloader.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/button_pair.h"
#include "client/components/ios_style_input.h"
#include "client/components/lazy_rows.h"
#include "client/components/locale_texts.h"
#include "client/components/pressable.h"
#include "client/components/scaled_icon.h"
#include "client/screens/settings/engine_settings_widgets.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

using Sheet = AppSheet<std::vector<std::string>>;

// The sheet's state and the widgets it redraws; owned by the sheet's handlers.
struct PickerView {
  PickerView(std::vector<std::string> preselected, bool installedApps, AppPickerModel::Fetch fetch)
      : model(std::move(preselected), installedApps, std::move(fetch)) {}
  AppPickerModel model;
  Translate translate;
  Sheet* sheet = nullptr;
  // The widget pointers from here to `scroll` own nothing: the containers they are packed into do.
  // They are null until the build function sets them, so render may not run before that.
  Gtk::Label* count = nullptr;
  Gtk::Button* done = nullptr;
  Gtk::Box* rows = nullptr;
  Gtk::Spinner* spinner = nullptr;
  Gtk::Label* empty = nullptr;
  Gtk::ScrolledWindow* scroll = nullptr;
  // The entries the list holds now (the filter's answer), their rows built as the list scrolls
  // towards them, the rows' marks by value, and the filter they were built for.
  std::vector<PickableEntry> shown;
  // Builds rows by their index in `shown`, so `shown` has to hold the new entries before a reset.
  std::unique_ptr<LazyRows> lazy;
  // Holds only the rows built so far. The pointers lead into the rows, so the vector is emptied
  // whenever the rows are removed.
  std::vector<std::pair<std::string, ScaledIcon*>> marks;
  std::string builtFor;
  // Tells a list that was not built yet from one built for no entries: both have an empty
  // `builtFor`.
  bool built = false;
};

// Takes the opposite class off before adding the right one, so a mark carries one of the two
// however often it is redrawn.
void showMark(ScaledIcon& mark, bool on) {
  mark.setIcon(on ? "radio-checked-symbolic" : "radio-symbolic");
  auto style = mark.get_style_context();
  style->remove_class(on ? "es-mark-off" : "es-mark-on");
  style->add_class(on ? "es-mark-on" : "es-mark-off");
}

Gtk::Widget& picture(const PickableEntry& entry, bool installedApps) {
  const int size = static_cast<int>(34 * ui::Theme::instance().scale());
  if (entry.icon) {
    try {
      auto loader = Gdk::PixbufLoader::create();
      loader->write(reinterpret_cast<const guint8*>(entry.icon->data()), entry.icon->size());
      // Ends the input, which completes the decoding; like write, it can throw. If no picture
      // comes out without an error, control falls through to the placeholder below.
      loader->close();
      if (auto pixbuf = loader->get_pixbuf()) {
        // Both sides get the same length whatever the picture's proportions, so the texts of all
        // rows start at the same place.
        auto* image = Gtk::make_managed<Gtk::Image>(pixbuf->scale_simple(size, size, Gdk::INTERP_BILINEAR));
        return *image;
      }
    } catch (const Glib::Error&) {
      // A picture that does not decode gets the placeholder.
    }
  }
  auto* box = Gtk::make_managed<Gtk::Box>();
  box->get_style_context()->add_class("es-placeholder");
  // The same square as a decoded picture takes, with the smaller icon centred in it.
  box->set_size_request(size, size);
  auto* icon = Gtk::make_managed<ScaledIcon>(themedIcon(installedApps ? "apps" : "terminal"), 18);
  icon->set_halign(Gtk::ALIGN_CENTER);
  icon->set_valign(Gtk::ALIGN_CENTER);
  box->set_center_widget(*icon);
  return *box;
}

// Builds the row of one entry and appends it, so the order on screen is the order of the calls.
// The row's mark is registered in `marks`, through which later ticks reach it.
void addRow(PickerView& v, const PickableEntry& entry) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  row->get_style_context()->add_class("es-pick-row");
  Gtk::Widget& pic = picture(entry, v.model.installedApps());
  pic.set_valign(Gtk::ALIGN_CENTER);
  pic.set_margin_end(12);
  row->pack_start(pic, Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  texts->set_valign(Gtk::ALIGN_CENTER);
  auto* label = Gtk::make_managed<Gtk::Label>(entry.label);
  label->get_style_context()->add_class("es-row-title");
  label->set_xalign(0);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  texts->pack_start(*label, Gtk::PACK_SHRINK);
  // An entry whose label equals its value gets one line: label "bash" with value "bash" is not
  // written twice.
  if (entry.packageName != entry.label) {
    auto* value = Gtk::make_managed<Gtk::Label>(entry.packageName);
    value->get_style_context()->add_class("es-row-desc");
    value->get_style_context()->add_class("es-mono");
    value->set_xalign(0);
    value->set_ellipsize(Pango::ELLIPSIZE_END);
    texts->pack_start(*value, Gtk::PACK_SHRINK);
  }
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto* mark = Gtk::make_managed<ScaledIcon>("radio-symbolic", 22);
  mark->set_name("picker-mark-" + entry.packageName);
  // The model is asked when the row is built, so an entry that was preselected, or ticked under
  // another search, appears ticked when it is scrolled to.
  showMark(*mark, v.model.isSelected(entry.packageName));
  v.marks.emplace_back(entry.packageName, mark);
  row->pack_end(*mark, Gtk::PACK_SHRINK);
  // The value is copied into the handler because `entry` refers into `shown`, which the next
  // rebuild replaces. The tap changes the model alone; the mark follows through render.
  auto* tap = Gtk::make_managed<Pressable>([&v, value = entry.packageName] { v.model.toggle(value); });
  tap->set_name("picker-row-" + entry.packageName);
  tap->add(*row);
  v.rows->pack_start(*tap, Gtk::PACK_SHRINK);
  // Rows are added after the sheet was shown, so each has to show itself.
  tap->show_all();
}

// Redraws everything that depends on the model. It runs on a change of the model and on a change
// of the language, and can be repeated without harm.
void render(PickerView& v) {
  const std::size_t selected = v.model.selectedCount();
  v.count->set_text(l10n::tr("routing.picker_selected", {std::to_string(selected)}));
  v.count->set_visible(selected > 0);
  v.done->set_label(l10n::tr("routing.picker_done", {std::to_string(selected)}));
  v.spinner->set_visible(v.model.loading());
  if (v.model.loading()) v.spinner->start();
  auto filtered = v.model.filtered();
  // Exactly one of the three is visible: the spinner while loading, the note when loading is over
  // and nothing matches, the list otherwise.
  v.empty->set_visible(!v.model.loading() && filtered.empty());
  v.scroll->set_visible(!v.model.loading() && !filtered.empty());
  // Loading has a mark of its own, which keeps it apart from a loaded but empty list. The line
  // break after each value keeps neighbours apart: "ab", "c" gives "ab\nc\n" and not the same text
  // as "a", "bc". Labels and icons are not part of it, so a change in those alone does not rebuild
  // the rows.
  std::string signature = v.model.loading() ? "\x01" : "";
  for (const auto& entry : filtered) signature += entry.packageName + '\n';
  if (v.built && signature == v.builtFor) {
    // A tick: only the marks change (a row never goes while its own tap runs).
    for (auto& [value, mark] : v.marks) showMark(*mark, v.model.isSelected(value));
    return;
  }
  v.built = true;
  v.builtFor = signature;
  // Emptied together with the rows, or the next tick would reach marks that are gone.
  v.marks.clear();
  for (auto* child : v.rows->get_children()) v.rows->remove(*child);
  // The filter rebuilds the list on every key: only its first rows each time.
  v.shown = std::move(filtered);
  // Comes after `shown` is replaced, since the row builder reads `shown` by index without a check.
  v.lazy->reset(v.shown.size());
}

}  // namespace

async::Task<std::optional<std::vector<std::string>>> showAppPickerSheet(Gtk::Widget& context, Translate translate,
                                                                        Toasts toasts,
                                                                        std::vector<std::string> preselected,
                                                                        bool installedApps,
                                                                        AppPickerModel::Fetch fetch) {
  // Shared by the build function and the hide handler below. The model's own callback takes a
  // plain reference instead: a shared pointer there would make the state keep itself alive.
  auto view = std::make_shared<PickerView>(std::move(preselected), installedApps, std::move(fetch));
  view->translate = translate;
  std::function<void(Sheet&)> build = [view, translate, toasts, &context](Sheet& sheet) {
    useEngineSettingsStyle();
    PickerView& v = *view;
    v.sheet = &sheet;
    LocaleTexts& texts = LocaleTexts::heldBy(sheet.wrapper(), translate);
    auto& column = sheet.wrapper().column();
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    auto* title = &texts.label(*Gtk::make_managed<Gtk::Label>(),
                               v.model.installedApps() ? "routing.pick_app" : "routing.pick_process");
    title->get_style_context()->add_class("es-sheet-title");
    title->set_xalign(0);
    header->pack_start(*title, Gtk::PACK_EXPAND_WIDGET);
    v.count = Gtk::make_managed<Gtk::Label>();
    v.count->set_name("picker-count");
    v.count->get_style_context()->add_class("es-count");
    // Without this the show_all at the end of the build would show the count at zero too; its
    // visibility is left to render. The spinner, the note and the list are set the same way.
    v.count->set_no_show_all(true);
    header->pack_end(*v.count, Gtk::PACK_SHRINK);
    column.pack_start(*header, Gtk::PACK_SHRINK);

    IosStyleInput::Options options;
    auto* search = Gtk::make_managed<IosStyleInput>("picker-search", "", toasts, options);
    texts.hint(search->entry(), "routing.picker_search");
    search->entry().set_icon_from_icon_name("system-search-symbolic", Gtk::ENTRY_ICON_PRIMARY);
    search->entry().signal_changed().connect([&v, search] { v.model.setQuery(search->text()); });
    search->set_margin_top(8);
    column.pack_start(*search, Gtk::PACK_SHRINK);

    // Most of the window's height, whether the list is long or short.
    auto* area = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    auto* top = context.get_toplevel();
    // get_toplevel returns the topmost parent even if that is no window, hence the second test.
    // The fixed height stands in when there is no window.
    const int height = top && top->get_is_toplevel() ? top->get_allocated_height() : 647;
    // The subtracted part leaves room for the rest of the sheet. A window of 800 gives 656 - 220 =
    // 436; the fallback gives 530 - 220 = 310.
    area->set_size_request(-1, static_cast<int>(height * 0.82) - 220);
    v.spinner = Gtk::make_managed<Gtk::Spinner>();
    v.spinner->set_name("picker-loading");
    v.spinner->set_no_show_all(true);
    v.spinner->set_vexpand(true);
    v.spinner->set_size_request(28, 28);
    v.empty = &texts.label(*Gtk::make_managed<Gtk::Label>(), "routing.picker_empty");
    v.empty->set_name("picker-empty");
    v.empty->get_style_context()->add_class("es-note");
    v.empty->set_no_show_all(true);
    v.empty->set_vexpand(true);
    v.scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    v.scroll->set_name("picker-list");
    v.scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    v.scroll->set_vexpand(true);
    v.scroll->set_no_show_all(true);
    v.rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    v.rows->set_name("picker-rows");
    v.scroll->add(*v.rows);
    v.rows->show();
    v.lazy = std::make_unique<LazyRows>(*v.scroll, [&v](std::size_t i) { addRow(v, v.shown[i]); });
    area->pack_start(*v.spinner, Gtk::PACK_EXPAND_WIDGET);
    area->pack_start(*v.empty, Gtk::PACK_EXPAND_WIDGET);
    area->pack_start(*v.scroll, Gtk::PACK_EXPAND_WIDGET);
    area->set_margin_top(8);
    column.pack_start(*area, Gtk::PACK_EXPAND_WIDGET);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    buttons->get_style_context()->add_class("es-sheet-buttons");
    buttons->set_homogeneous(false);
    auto* cancel = Gtk::make_managed<Gtk::Button>();
    texts.add("common.cancel", [cancel](const std::string& label) { cancel->set_label(label); });
    cancel->set_name("picker-cancel");
    cancel->get_style_context()->add_class("es-outlined");
    cancel->signal_clicked().connect([&sheet] { sheet.dismiss(); });
    v.done = Gtk::make_managed<Gtk::Button>();
    v.done->set_name("picker-done");
    v.done->get_style_context()->add_class("es-filled");
    // The button works with nothing ticked as well: the sheet then answers with an empty list,
    // which differs from the missing value of a cancelled one.
    v.done->signal_clicked().connect([&v, &sheet] { sheet.close(v.model.selection()); });
    layOutButtonPair(*buttons, cancel, *v.done);
    column.pack_start(*buttons, Gtk::PACK_SHRINK);
    column.show_all();
    // The sheet's widgets hold the state: it goes when they do.
    sheet.wrapper().signal_hide().connect([view] {});

    // Both hooks are set before the start, so that whatever the model reports from its first
    // moment is drawn.
    v.model.setOnChanged([&v] { render(v); });
    // The count and the done button carry the number of picked entries.
    texts.add([&v] { render(v); });
    v.model.start();
  };
  return showAppBottomSheet<std::vector<std::string>>(context, build, true, "app-picker");
}

}  // namespace client
