#include "platform/ui/page.h"

#include "platform/ui/navigator.h"

namespace ui {

Page::Page(std::string name) : _name(std::move(name)), _scope(std::make_unique<async::Scope>()) {}

Page::~Page() = default;

void Page::closeIfTop() {
  if (_navigator && _navigator->top() == this) _navigator->pop();
}

}  // namespace ui
