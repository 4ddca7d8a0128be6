#include "platform/ui/page.h"

namespace ui {

Page::Page(std::string name) : _name(std::move(name)), _scope(std::make_unique<async::Scope>()) {}

Page::~Page() = default;

}  // namespace ui
