/*
 * Lets the user pick a selector entry and measure delays. The constructor builds a fixed header
 * and a scrolling list whose rows are made on demand by addRow, and then hooks up the model. A
 * change in the model redraws all rows made so far, while a single delay result redraws only its
 * own row. A tap on a row closes the sheet with that row's tag as the result. The current choice
 * is read from the home controller's state and the delays from the selector model.
 */
#include "client/screens/dash/home/node_selector_sheet.h"

#include <cmath>
#include <utility>

#include "client/components/node_flag.h"
#include "client/components/pressable.h"
#include "client/components/rate_chip.h"
#include "client/components/signal_bars.h"
#include "client/services/outside_text.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// Builds the sheet's style from the theme it is given; lengths go through px and colours come from
// the scheme, so nothing here is fixed to one scale or palette.
std::string selectorStyle(const ui::StyleContext& s) {
  std::string css;
  css += ".node-sheet-title { font-size: " + s.px(17) + "; font-weight: 600; }\n";
  css += ".node-sheet-badge { font-size: " + s.px(11) + "; font-weight: 600; color: " + s.scheme.primary.css() +
         "; background-color: " + s.scheme.primary.withAlpha(0.12).css() + "; border-radius: " + s.px(9) +
         "; padding: " + s.px(1) + " " + s.px(7) + "; }\n";
  css += ".node-sheet-speed { font-size: " + s.px(13) + "; color: " + s.scheme.primary.css() + "; padding: " +
         s.px(4) + " " + s.px(8) + "; }\n";
  css += ".node-row { padding: " + s.px(11) + " " + s.px(4) + "; }\n";
  css += ".node-row-tag { font-size: " + s.px(14) + "; }\n";
  css += ".node-row-tag.current { font-weight: 600; color: " + s.scheme.primary.css() + "; }\n";
  css += ".node-row-member { font-size: " + s.px(11) + "; color: " + s.scheme.outline.css() + "; }\n";
  return css;
}

// The colour handed to the scroll shadow, opaque in both themes.
ui::Color sheetBackground() {
  return ui::Theme::instance().dark() ? ui::Color::fromArgb(0xFF1A1A2E) : ui::Color::fromArgb(0xFFFFFFFF);
}

}  // namespace

// One entry: its flag (groups), the tag with its rate chip, the group's member under it, the
// bars and the check mark of the current choice.
class NodeSelectorSheet::Row : public Pressable {
 public:
  // Builds the parts that stay the same for the row's life; what can change is left to update,
  // which must run once before the row is complete. The raw tag serves for widget names and
  // lookups, and only the visible text goes through forDisplay.
  Row(const std::string& tag, bool group, std::optional<std::string> rate) : _tag(tag) {
    set_name("node-row:" + tag);
    _box.get_style_context()->add_class("node-row");
    _box.set_spacing(int(std::lround(10 * ui::Theme::instance().scale())));
    if (group) {
      _flag = std::make_unique<NodeFlag>(tag, 20);
      _flag->set_valign(Gtk::ALIGN_CENTER);
      _box.pack_start(*_flag, Gtk::PACK_SHRINK);
    }
    _label.set_text(forDisplay(tag));
    _label.set_name("node-row-tag:" + tag);
    _label.get_style_context()->add_class("node-row-tag");
    _label.set_ellipsize(Pango::ELLIPSIZE_END);
    _label.set_xalign(0);
    _line.set_spacing(int(std::lround(6 * ui::Theme::instance().scale())));
    _line.pack_start(_label, Gtk::PACK_SHRINK);
    if (rate) {
      _chip = std::make_unique<RateChip>(*rate, 10);
      _chip->set_name("node-row-rate:" + tag);
      _chip->set_valign(Gtk::ALIGN_CENTER);
      _line.pack_start(*_chip, Gtk::PACK_SHRINK);
    }
    _member.set_name("node-row-member:" + tag);
    _member.get_style_context()->add_class("node-row-member");
    _member.set_xalign(0);
    _member.set_ellipsize(Pango::ELLIPSIZE_END);
    // The member line and the check mark stay hidden through the show_all below; update shows them
    // when they apply.
    _member.set_no_show_all(true);
    _texts.pack_start(_line, Gtk::PACK_SHRINK);
    _texts.pack_start(_member, Gtk::PACK_SHRINK);
    _texts.set_valign(Gtk::ALIGN_CENTER);
    _bars.set_name("node-row-bars:" + tag);
    _bars.set_valign(Gtk::ALIGN_CENTER);
    _check.set_name("node-row-check:" + tag);
    _check.set_valign(Gtk::ALIGN_CENTER);
    _check.set_no_show_all(true);
    _box.pack_start(_texts, Gtk::PACK_EXPAND_WIDGET);
    _box.pack_start(_bars, Gtk::PACK_SHRINK);
    _box.pack_start(_check, Gtk::PACK_SHRINK);
    add(_box);
    show_all();
  }

  // Brings the row in line with the model and can be called any number of times. The caller says
  // whether the row is the current one, since that is the home controller's knowledge and not the
  // model's.
  void update(const NodeSelectorModel& model, bool current) {
    auto context = _label.get_style_context();
    if (current) {
      context->add_class("current");
    } else {
      context->remove_class("current");
    }
    auto member = model.memberLine(_tag);
    // An entry without a member line hides the label altogether, so its tag stands alone and
    // centred instead of above an empty line.
    _member.set_visible(bool(member));
    _member.set_text(forDisplay(member.value_or("")));
    _bars.set(model.latency(_tag), model.state().testing);
    _check.set_visible(current);
    _check.set(IconShape::check, ui::Theme::instance().scheme().primary);
  }

  const std::string& tag() const { return _tag; }

 private:
  std::string _tag;
  Gtk::Box _box{Gtk::ORIENTATION_HORIZONTAL};
  std::unique_ptr<NodeFlag> _flag;
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _line{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _label, _member;
  std::unique_ptr<RateChip> _chip;
  SignalBars _bars;
  LineIcon _check{IconShape::check, 18};
};

NodeSelectorSheet::NodeSelectorSheet(HomeController& home, Translate translate)
    : AppSheet<std::string>("node-selector", false), _home(home), _translate(std::move(translate)), _model(home.selector()) {
  // A static initialiser runs once per process, so the style is registered when the first sheet
  // opens and not again for later ones.
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("node-selector", selectorStyle);
    return true;
  }();
  (void)registered;

  _texts.label(_title, "home.select_node");
  _title.set_name("node-sheet-title");
  _title.get_style_context()->add_class("node-sheet-title");
  _badge.set_name("node-sheet-count");
  _badge.set_text(std::to_string(_model.state().entries.size()));
  _badge.get_style_context()->add_class("node-sheet-badge");
  _badge.set_valign(Gtk::ALIGN_CENTER);

  _texts.label(_speedLabel, "home.speed_test");
  _speedIcon.set(IconShape::speed, ui::Theme::instance().scheme().primary);
  _speedFace.set_spacing(4);
  _speedFace.pack_start(_speedIcon, Gtk::PACK_SHRINK);
  _speedFace.pack_start(_speedLabel, Gtk::PACK_SHRINK);
  _speedTest.add(_speedFace);
  _speedTest.set_relief(Gtk::RELIEF_NONE);
  _speedTest.set_name("node-speed-test");
  _speedTest.get_style_context()->add_class("node-sheet-speed");
  // The button only tells the model; the change to the spinner comes back through refresh once the
  // model reports that it is testing.
  _speedTest.signal_clicked().connect([this] { _model.tapSpeedTest(); });
  _spinner.set_name("node-speed-spinner");
  // A small one, in the button's place.
  const int spin = int(std::lround(18 * ui::Theme::instance().scale()));
  _spinner.set_size_request(spin, spin);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _action.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  _action.set_transition_duration(200);
  _action.add(_speedTest, "button");
  _action.add(_spinner, "spinner");
  _action.set_halign(Gtk::ALIGN_END);

  _header.set_spacing(8);
  _header.pack_start(_title, Gtk::PACK_SHRINK);
  _header.pack_start(_badge, Gtk::PACK_SHRINK);
  _header.pack_end(_action, Gtk::PACK_SHRINK);
  _header.set_margin_bottom(10);
  _divider.set_margin_bottom(4);

  _list.set_name("node-sheet-list");
  // Below the last row: the sheet's own bottom spacing and 12 more, both at the interface scale.
  _list.set_margin_bottom(int(std::lround(12 * ui::Theme::instance().scale())));
  _scroll.set_name("node-sheet-scroll");
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Makes the scroller as tall as its rows, up to the maximum set by limitTo. A short list thus
  // gives a short sheet, and a long one scrolls.
  _scroll.set_propagate_natural_height(true);
  _scroll.add(_list);
  _shadow = std::make_unique<ScrollShadow>(_scroll, sheetBackground());
  // A subscription of hundreds of nodes: the rows near the view first, the rest as it scrolls,
  // so that the sheet rises at once.
  _lazy = std::make_unique<LazyRows>(_scroll, [this](std::size_t i) { addRow(i); });
  _lazy->reset(_model.state().entries.size());

  wrapper().append(_header);
  wrapper().append(_divider);
  wrapper().append(*_shadow);
  // A GTK stack switches only to a child that is itself visible, so the children are shown before
  // one is chosen. The first choice is made without a transition, so that the sheet does not open
  // on a fade.
  _action.show_all();
  _action.set_visible_child("button", Gtk::STACK_TRANSITION_TYPE_NONE);

  // The speed test is the sheet's work: it stops when the sheet closes or its page leaves.
  own(_model.scope());
  _model.setOnChanged([this] { refresh(); });
  // During a test results come in one by one; redrawing just the row concerned spares a pass over
  // hundreds of rows for each of them.
  _result = _model.resultArrived.subscribe([this](const std::string& tag, const std::optional<std::int64_t>&) {
    refreshRow(tag);
  });
  _windowSize = wrapper().signalWindowHeight().connect([this](int height) { limitTo(height); });
  // Sets the starting state: the button or the spinner, in case a test is already running, and the
  // current node that followCurrentNode compares against.
  refresh();
}

NodeSelectorSheet::~NodeSelectorSheet() {
  // The callback is moved out before it is called, so the member is already empty while it runs
  // and it cannot run twice. The sheet's own members still exist at this point.
  if (_onDestroyed) std::exchange(_onDestroyed, nullptr)();
}

// The sheet follows its content up to its share of the window; the list scrolls inside that,
// below the fixed header.
void NodeSelectorSheet::limitTo(int windowHeight) {
  int header = 0, natural = 0;
  _header.get_preferred_height(header, natural);
  // What the list cannot use: the header's natural height plus 80 at the interface scale. With a
  // header of 40 and a scale of 1 that is 120. If the share were 0.5, a window of 800 would leave
  // 400 - 120 = 280 for the list, and one of 300 would leave 30, which is raised to 100. The floor
  // also keeps the limit from going negative, where GTK reads -1 as no limit.
  const int chrome = natural + int(std::lround(80 * ui::Theme::instance().scale()));
  const int limit = std::max(100, int(windowHeight * maxHeightShare) - chrome);
  if (_scroll.get_max_content_height() != limit) _scroll.set_max_content_height(limit);
}

// Makes the row for one entry; the index must lie within the model's entries. Rows are appended,
// so the order of the calls is the order on the screen.
void NodeSelectorSheet::addRow(std::size_t index) {
  const auto& s = _model.state();
  const std::string& tag = s.entries[index];
  std::optional<std::string> rate;
  if (auto label = s.rateLabels.find(tag); label != s.rateLabels.end()) rate = label->second;
  auto row = std::make_unique<Row>(tag, HomeSelector::isGroupTag(tag), rate);
  // The tag is captured by copy, so the action does not depend on the reference into the model's
  // entries.
  row->setOnTap([this, tag] { close(tag); });
  const auto& current = _home.state().currentNode;
  // A row made late, as the list scrolls, starts from the model's present state and so needs no
  // replay of earlier changes.
  row->update(_model, current && *current == tag);
  _list.pack_start(*row, Gtk::PACK_SHRINK);
  // The map only borrows the row, and _rows owns it. The pointer stays good when the vector grows,
  // because only the unique_ptr moves and not the row.
  _rowByTag.emplace(tag, row.get());
  _rows.push_back(std::move(row));
}

void NodeSelectorSheet::refreshRow(const std::string& tag) {
  auto row = _rowByTag.find(tag);
  // A result can arrive for an entry whose row has not been made yet; there is nothing to redraw
  // then, and addRow reads the model when it makes the row.
  if (row == _rowByTag.end()) return;
  const auto& current = _home.state().currentNode;
  row->second->update(_model, current && *current == tag);
}

// Cheap to call after any change of the home state: it redraws only if the current node differs
// from the one last drawn. Two absent nodes count as equal.
void NodeSelectorSheet::followCurrentNode() {
  if (_home.state().currentNode != _drawnCurrent) refresh();
}

void NodeSelectorSheet::refresh() {
  const auto& current = _home.state().currentNode;
  _drawnCurrent = current;
  // With no current node the test is false for each row, so none is marked.
  for (auto& row : _rows) row->update(_model, current && *current == row->tag());
  // The spinner runs only while it is the visible child; the stack fades between it and the
  // button.
  if (_model.state().testing) {
    _spinner.start();
    _action.set_visible_child(_spinner);
  } else {
    _spinner.stop();
    _action.set_visible_child(_speedTest);
  }
}

}  // namespace client
