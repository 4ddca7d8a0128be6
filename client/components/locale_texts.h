#pragma once
// Texts that follow a switch of language on an open screen: each is set at once and set again
// after every switch, for as long as its owner lives. A page, sheet or widget holds one and
// declares it after the widgets it sets (members go in the reverse order), so that no switch
// reaches a widget that is already gone.
#include <functional>
#include <string>
#include <vector>

#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include "client/services/translate.h"
#include "platform/l10n/l10n.h"

namespace client {

class LocaleTexts {
 public:
  explicit LocaleTexts(Translate translate);
  // For a sheet or widget built without a class of its own: texts that live as long as `owner`
  // (they go when it is destroyed).
  static LocaleTexts& heldBy(Gtk::Widget& owner, Translate translate);
  LocaleTexts(const LocaleTexts&) = delete;
  LocaleTexts& operator=(const LocaleTexts&) = delete;

  // `set` gets the text of `key`, now and after every switch.
  void add(std::string key, std::function<void(const std::string&)> set);
  // For a text of several keys or with arguments (counts, ports): `set` builds it again each
  // time from what it shows now.
  void add(std::function<void()> set);
  // `label` shows the text of `key`; handed back for packing.
  Gtk::Label& label(Gtk::Label& label, std::string key);
  // `entry`'s hint is the text of `key`.
  void hint(Gtk::Entry& entry, std::string key);

  const Translate& translate() const { return _translate; }

 private:
  Translate _translate;
  std::vector<std::function<void()>> _setters;
  l10n::LocaleSubscription _localeChanged;
};

}  // namespace client
