#pragma once
#include <any>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include "platform/async/completion.h"
#include "platform/async/task.h"
#include "platform/ui/navigator.h"
#include "platform/ui/scoped_connection.h"
#include "platform/ui/sheet.h"

namespace ui {

// The one layer above a window's navigator: modal bottom sheets (with a scrim, sliding in and
// out, dismissed by a tap on the scrim, a drag down or Escape) and floating children such as
// toasts, each its own overlay child placed by its own function. Children added later are
// drawn above earlier ones. With no sheet open, Escape and Alt+Left are the page's Back.
//
// A sheet belongs to the page it opened over: its scope follows the page's, it is dismissed when
// that page leaves (every sheet is, before a replace-all), and it is destroyed before the page
// is, so what it holds of the page's view-models never outlives them. A closing sheet takes no
// more input while it slides out.
class OverlayHost : public Gtk::Overlay {
 public:
  // Where a floating child goes inside the host's allocation (host-relative coordinates).
  using Placement = std::function<Gdk::Rectangle(const Gdk::Rectangle& host, Gtk::Widget& child)>;

  static constexpr std::chrono::milliseconds sheetEnter{250};
  static constexpr std::chrono::milliseconds sheetExit{200};

  // Becomes the child of `parent` (the window, or the engine's root inside it), with the
  // navigator's stack as its main child.
  OverlayHost(Gtk::Bin& parent, Navigator& navigator);
  ~OverlayHost() override;

  // The host of the window that holds `widget`, or nullptr.
  static OverlayHost* of(Gtk::Widget& widget);

  Navigator& navigator() { return _navigator; }

  void addFloating(Gtk::Widget& child, Placement place);
  void removeFloating(Gtk::Widget& child);
  // Places every child again (after an animation step).
  void relayout();

  // Shows the sheet modally and completes with its result, or with no value when it was
  // dismissed. The sheet is destroyed once it has slid out.
  template <class S>
  async::Task<std::optional<typename S::Result>> showSheet(std::unique_ptr<S> sheet) {
    std::unique_ptr<SheetBase> base = std::move(sheet);
    std::optional<std::any> result = co_await presentSheet(std::move(base));
    if (!result) co_return std::nullopt;
    co_return std::any_cast<typename S::Result>(std::move(*result));
  }

  std::size_t openSheets() const;
  // Dismisses the top sheet (what Escape does); false when none is open.
  bool dismissTopSheet();

 protected:
  // The page colour under every page: the window around the host is not always ours to style
  // (inside the engine's view the launcher paints its own colour there), and a page that leaves
  // part of itself to its background would show that colour instead.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  struct SheetSlot;

  async::Task<std::optional<std::any>> presentSheet(std::unique_ptr<SheetBase> sheet);
  // The plain (non-coroutine) half of presentSheet: builds and shows the sheet.
  async::Completion<std::optional<std::any>> openSheet(std::unique_ptr<SheetBase> sheet);
  void closeSlot(SheetSlot& slot, std::optional<std::any> result);
  void slidOut(SheetSlot& slot);
  void dismissSheetsOf(const Page* owner);
  void dropSheetsOf(const Page& owner);
  bool place(Gtk::Widget* child, Gdk::Rectangle& allocation);
  bool onKey(GdkEventKey* event);
  void attachToWindow();

  Gtk::Window* _window = nullptr;
  Navigator& _navigator;
  std::vector<std::pair<Gtk::Widget*, Placement>> _floating;
  std::list<std::unique_ptr<SheetSlot>> _sheets;
  std::vector<std::unique_ptr<SheetSlot>> _closedSheets;
  ScopedConnection _placeConnection, _keyConnection, _hierarchyConnection, _idle;
  ScopedConnection _pageLeft, _replacingAll, _pageDestroying;
};

}  // namespace ui
