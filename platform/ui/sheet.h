#pragma once
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/widget.h>

#include "platform/async/scope.h"

namespace ui {

// The content of a modal bottom sheet. Like a page it owns its widgets and its Scope. The scope
// follows the scope of the page the sheet opened over, and stops the moment the sheet closes
// (dismissed or with a result); the widgets go once it has slid out. Show it with
// OverlayHost::showSheet.
class SheetBase {
 public:
  explicit SheetBase(std::string name);
  virtual ~SheetBase();
  SheetBase(const SheetBase&) = delete;
  SheetBase& operator=(const SheetBase&) = delete;

  virtual Gtk::Widget& widget() = 0;

  const std::string& name() const { return _name; }
  async::Scope& scope() { return *_scope; }
  // Makes a sheet model's scope a child of the sheet's: its work stops when the sheet closes.
  void own(async::Scope& child) { child.follow(*_scope); }
  // Closes without a result, as a tap on the scrim, Escape or a drag down do.
  void dismiss();
  bool closed() const { return _closed; }
  // The control that has the keyboard focus when the sheet opens (a confirmation's harmless
  // choice); none gives it to the first control.
  void setFirstFocus(Gtk::Widget& widget) { _firstFocus = &widget; }
  Gtk::Widget* firstFocus() const { return _firstFocus; }

 protected:
  void finishWith(std::any result);

 private:
  friend class OverlayHost;
  void stopScope() { _scope.reset(); }

  std::string _name;
  std::unique_ptr<async::Scope> _scope;
  bool _closed = false;
  Gtk::Widget* _firstFocus = nullptr;
  std::function<void(std::optional<std::any>)> _onClose;
};

// A sheet that closes with a result of type T.
template <class T>
class Sheet : public SheetBase {
 public:
  using SheetBase::SheetBase;
  using Result = T;

 protected:
  void close(T result) { finishWith(std::any(std::move(result))); }
};

}  // namespace ui
