#pragma once
// The advanced settings: the core's mixed port and where it listens, LAN access, the entries to
// the chain-proxy and routing-rule editors with their counts, and the rule-set download, in one
// list with pull-to-refresh.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/switch.h>

#include "client/components/app_card.h"
#include "client/components/locale_texts.h"
#include "client/components/page_title_bar.h"
#include "client/components/pressable.h"
#include "client/components/pull_to_refresh_list.h"
#include "client/components/scaled_icon.h"
#include "client/controllers/settings/proxy_settings_model.h"
#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "platform/ui/page.h"

namespace client {

class ProxySettingsPage : public ui::Page {
 public:
  // `clashMode`: the mode the settings page shows; `onRefresh`: its reload of the mode.
  ProxySettingsPage(Translate translate, Toasts toasts, std::optional<std::string> clashMode,
                    std::function<void()> onRefresh, SettingsEngine& engine, prefs::Store& prefs);
  ~ProxySettingsPage() override;

  Gtk::Widget& widget() override { return _root; }
  ProxySettingsModel& model() { return _model; }
  PullToRefreshList& list() { return _list; }

  void editMixedPort();
  void openRoutingRules();
  void openChainProxy();

 protected:
  void onShown() override;

 private:
  // The row's title and description are the texts of the two keys.
  Gtk::Box& textColumn(const std::string& titleKey, const std::string& descKey);
  Gtk::Box& row(const std::string& icon, const std::string& titleKey, const std::string& descKey);
  void render();
  void close();

  Translate _translate;
  Toasts _toasts;
  SettingsEngine& _engine;
  prefs::Store& _prefs;
  ProxySettingsModel _model;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  PageTitleBar _bar;
  PullToRefreshList _list;
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL};
  AppCard _portCard, _chainCard, _rulesCard, _ruleSetCard;
  Pressable _addressTap, _chainTap, _rulesTap, _ruleSetTap;
  Gtk::Label _address, _notRunning, _chainCount, _ruleCount, _ruleSetDate;
  ScaledIcon _copyIcon{"edit-copy-symbolic", 16};
  ScaledIcon _refreshIcon{"view-refresh-symbolic", 18};
  Gtk::Spinner _ruleSetSpinner;
  Gtk::Button _editPort;
  Gtk::Switch _lan;
  bool _rendering = false;
  bool _reloadRules = false, _reloadChains = false;
  LocaleTexts _texts{_translate};
};

}  // namespace client
