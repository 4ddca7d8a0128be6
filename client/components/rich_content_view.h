#pragma once
// Operator-written text (plan descriptions, notices) on screen: the blocks of RichContent::parse
// as wrapping labels in Pango markup, a feature list as rows with a check or a cross. Every text
// is escaped on its way into the markup; links open in the browser through the URL opener, and
// only when they are absolute http(s) addresses. Nothing is fetched, nothing runs.
#include <memory>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "client/controllers/components/rich_content.h"
#include "platform/async/scope.h"
#include "client/services/url_opener.h"
#include "platform/ui/scoped_connection.h"

namespace client {

class RichContentView : public Gtk::Box {
 public:
  // Links go to `browser` (none: they fail to open).
  explicit RichContentView(std::string content = {}, UrlOpener* browser = nullptr);
  ~RichContentView() override;

  void setContent(std::string content);
  const RichDocument& document() const { return _doc; }
  // The labels in block order (feature rows give their text label), for tests.
  const std::vector<Gtk::Label*>& labels() const { return _labels; }

  // What a tap on a link does: opens it in `browser` when it is a web address; false when refused.
  static bool openLink(const std::string& uri, UrlOpener* browser, async::Scope& scope);

 private:
  void rebuild();
  Gtk::Label& addLabel(Gtk::Box& into, const std::string& markup, const char* styleClass);

  std::string _content;
  RichDocument _doc;
  std::vector<Gtk::Label*> _labels;
  ui::ScopedConnection _themeChanged;
  UrlOpener* _browser;
  async::Scope _scope;
};

}  // namespace client
