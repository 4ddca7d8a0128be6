// A user's whole tour of the client, in-process against the demo panel and the stand-in core:
// sign in, connect, switch node and routing mode, change the port and LAN access, add a routing
// rule and a chain proxy, buy a plan with a coupon, follow the order until paid, redeem a gift
// card, invite, open and answer a ticket, sign another device out, change the password and log
// out. Each step is driven through the widgets, checked for what the user sees (the page, the
// toast) and for what the panel received, and leaves a picture: tour_<mode>_<nn>_<step>.png in
// build/screenshots, or in CLIENT_TOUR_DIR (scripts/demo --tour reads them from there).
//
// Once for the demo's own panel (the fork the client targets, as scripts/demo runs it) and once
// for each stock panel release, which lacks a screen or two (no gift cards on stock V2Board, no
// session list on XBoard); once more against the demo's panel with every text it sends long and
// unbroken, where the sweeps see that no such text widens the window.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>
#include <gtkmm/textview.h>

#include "client/components/mode_picker.h"
#include "client/components/toast_view.h"
#include "client/controllers/account/sessions_model.h"
#include "client/screens/app_pages.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/singbox_timings.h"
#include "client/services/url_opener.h"
#include "e2e/home/home_e2e_fixture.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/theme.h"
#include "skipping_clock.h"
#include "support/gui/real_input.h"
#include "support/gui/screenshot.h"
#include "support/gui/stale_texts.h"
#include "support/gui/sweeps.h"
#include "tools/demo-panel/long_texts.h"
#include "unit/settings/settings_fixture.h"

namespace {

using namespace std::chrono_literals;
using client::ToastKind;
using home_e2e::gsettingsGet;
using home_e2e::tr;
using nlohmann::json;

const std::string kTourNode = "🇯🇵 日本 01";

struct TourMode {
  std::string name;
  demo::Flavour flavour;
  bool stock;
  // The panel's long-text mode: every text it sends is long and unbroken, and the sweeps check
  // that none of them widens the window.
  bool longTexts = false;
};

class Tour : public home_e2e::HomeEndToEnd, public testing::WithParamInterface<TourMode> {
 protected:
  void SetUp() override {
    clock = std::make_shared<tour::SkippingClock>();
    async::setClock(clock);
    // English texts before the program's preference file exists: the choice is kept nowhere.
    prefs::Store scratch(test_env::freshPrefsFile());
    async::blockOn(l10n::setLocale(*l10n::parseLocale("en"), scratch));
    // Every demo node answers the delay tests quickly, as a working line would: a node the user
    // picked is kept across the restarts that settings changes cause.
    json control = {{"delays", json::object()}};
    for (const char* node : {"🇭🇰 香港 01", "🇯🇵 日本 01", "🇺🇸 美国 01", "🇸🇬 新加坡 01", "🇹🇼 台湾 01", "🇰🇷 韩国 01", "🇬🇧 英国 01"}) {
      control["delays"][panelText(node)] = 40 + 15 * static_cast<int>(control["delays"].size());
    }
    const std::string controlPath = test_env::freshDir("standin") + "/control.json";
    std::ofstream(controlPath) << control.dump();
    setenv("STANDIN_CONTROL", controlPath.c_str(), 1);
    flavour = GetParam().flavour;
    stock = GetParam().stock;
    longTexts = GetParam().longTexts;
    HomeEndToEnd::SetUp();
    if (HasFatalFailure()) return;
    // The stand-in core starts at once; a restart need not wait the real core's second.
    core().timings.launchProbe = 300ms;
    core().timings.reloadWait = 300ms;
    auth_test::DemoPanelClient::setBuild(context->panel, {
        {"dns_api_list", ""}, {"oss_api_list", ""}, {"fallback_api", panel->baseUrl()}, {"ua", "UA-TEST"},
        {"title", "Demo App"}, {"api_secret", ""}, {"api_prefix", apiPrefix}, {"api_encrypt", "false"},
        {"backend_type", demo::flavourName(flavour)}, {"show_traffic_log", "true"}, {"show_ticket", "true"},
        {"allow_create_ticket", "true"}});
    browser = std::make_shared<settings_test::RecordingOpener>();
    context->desktop.browser = browser;
    toasts = std::make_unique<client::ToastView>(*host, context->toasts);
    // The client's own lookup, as the program passes it: the screens follow the locale.
    const client::Translate translate = [](const std::string& key) { return l10n::tr(key); };
    client::DashboardPages pages = client::makeAppPages(translate, *context);
    pages.home = [this, make = pages.home](std::function<void()> goPurchase) {
      auto page = make(std::move(goPurchase));
      home = dynamic_cast<client::HomePage*>(page.get());
      return page;
    };
    screens = client::makeFirstScreens(context->panel, translate, client::Toasts(context->toasts), pages);
    const char* dir = std::getenv("CLIENT_TOUR_DIR");
    shotDir = dir && *dir ? dir : std::string(CLIENT_BUNDLE_DIR) + "/../screenshots";
    std::filesystem::create_directories(shotDir);
  }

  void TearDown() override {
    auth_test::takeToasts(context->toasts);
    toasts.reset();
    HomeEndToEnd::TearDown();
    async::setClock(nullptr);
    unsetenv("STANDIN_CONTROL");
  }

  const std::string& mode() const { return GetParam().name; }
  // A text as the panel sends it in this mode; the user's own texts come back from it so too.
  static std::string panelText(const std::string& text) {
    return GetParam().longTexts ? demo::lengthened(text) : text;
  }
  const std::string tourNode = panelText(kTourNode);
  bool hasGiftCards() const { return flavour != demo::Flavour::V2Board; }
  bool hasSessions() const { return flavour != demo::Flavour::XBoard; }

  // The top page first: the pages below it stay in the window with widgets of the same names.
  template <class T = Gtk::Widget>
  T& at(const std::string& name) {
    if (navigator->top() && ui::findWidgetOrNull(navigator->top()->widget(), name)) {
      return ui_testing::find<T>(navigator->top()->widget(), name);
    }
    return ui_testing::find<T>(*window, name);
  }
  void tap(const std::string& name) { real_input::click(at(name)); }
  // Into the field, everything in it selected, and the new text typed over it.
  void type(const std::string& name, const std::string& text) {
    Gtk::Entry& entry = at<Gtk::Entry>(name);
    real_input::click(entry);
    real_input::pressKey(entry, GDK_KEY_a, GDK_CONTROL_MASK);
    real_input::typeText(entry, text);
  }
  std::string text(const std::string& name) { return at<Gtk::Label>(name).get_text(); }
  bool shown(const std::string& name) {
    if (!ui_testing::exists(*window, name)) return false;
    Gtk::Widget& widget = at(name);
    return widget.is_visible() && widget.get_child_visible() && widget.get_mapped();
  }
  std::string top() const { return navigator->top() ? navigator->top()->name() : ""; }
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return async::pumpUntil(done, limit);
  }
  // For what follows one of the client's own pauses of a few seconds: time jumps ahead while
  // nothing else is going on.
  bool waitSkipping(const std::function<bool()>& done, int jumps = 5) {
    for (int i = 0; i < jumps; ++i) {
      if (waitFor(done, 1500ms)) return true;
      clock->skip(3s);
    }
    return waitFor(done);
  }
  bool waitShown(const std::string& name) { return waitFor([&] { return shown(name); }); }
  bool waitTop(const std::string& name) { return waitFor([&] { return top() == name; }); }
  testing::AssertionResult waitToast(ToastKind kind, const std::string& message) {
    const bool seen = waitFor([&] {
      for (const auto& t : auth_test::toastsOf(context->toasts, kind)) {
        if (t == message) return true;
      }
      return false;
    });
    if (seen) return testing::AssertionSuccess();
    auto failure = testing::AssertionFailure() << "no toast \"" << message << "\"; on screen:";
    for (const auto& t : context->toasts.toasts()) failure << " \"" << t.message << "\"";
    return failure;
  }
  bool waitSheets(std::size_t count) { return waitFor([&] { return host->openSheets() == count; }); }
  // A sheet is there for the user once its content is on screen and has stopped sliding in: a
  // tap on it before that is lost.
  bool waitSheet(std::size_t count, const std::string& content) {
    if (!waitSheets(count) || !waitShown(content)) return false;
    real_input::waitSettled(at(content));
    return true;
  }
  // The requests the panel received on a route, with the answers it gave.
  std::vector<demo::JournalEntry> asked(const std::string& route) const { return panel->journal(route); }
  bool waitAsked(const std::string& route, std::size_t count = 1) {
    return waitFor([&] { return asked(route).size() >= count; });
  }

  // What the window shows once its transitions and sheet slides have ended, and the two sweeps
  // over it in the light and the dark scheme (every control a press reaches; the window painted
  // all over); then the toasts of the step go, so that the next picture shows the next step's
  // own.
  void shot(const std::string& step) {
    ui_testing::layout(*window);
    // A sheet sliding away and a fading toast are over once two frames in a row look the same.
    real_input::stillPicture([&] { return real_input::screenPicture(*window); });
    char number[16];
    std::snprintf(number, sizeof number, "%02d", ++shots);
    const std::string path = shotDir + "/tour_" + mode() + "_" + number + "_" + step + ".png";
    real_input::savePicture(*window, path);
    // Gone for good before the next tap: a toast leaving the window mid-press takes the press
    // with it.
    auth_test::takeToasts(context->toasts);
    waitFor([&] { return context->toasts.toasts().empty(); }, 3s);
    sweep(std::string(number) + "_" + step, path);
    keyboardRound(std::string(number) + "_" + step);
    localeSweep(std::string(number) + "_" + step, path);
    languageRoundTrip(step);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("[tour] %s %s %s at %.1f s\n", mode().c_str(), number, step.c_str(), elapsed.count() / 1000.0);
  }

  void sweep(const std::string& step, const std::string& lightPath) {
    std::string row = "| " + step;
    for (const bool dark : {false, true}) {
      const std::string scheme = dark ? "dark" : "light";
      std::string path = lightPath;
      if (dark) {
        ui::Theme::instance().setDark(true);
        ui_testing::layout(*window);
        path = lightPath.substr(0, lightPath.size() - 4) + "_dark.png";
        real_input::savePicture(*window, path);
      }
      const auto unreached = sweeps::unreachedControls(*window);
      const int pressed = sweeps::lastControlCount();
      EXPECT_TRUE(unreached.empty()) << "step " << step << ", " << scheme << " scheme, picture " << path
                                     << ": controls a press does not reach:" << sweeps::joined(unreached);
      const auto unpainted = sweeps::unpaintedRegions(*window);
      EXPECT_TRUE(unpainted.empty()) << "step " << step << ", " << scheme << " scheme, picture " << path
                                     << ": the window is not painted all over:" << sweeps::joined(unpainted);
      const int hidden = sweeps::lastHiddenCount();
      row += " | " + std::to_string(pressed - int(unreached.size())) + "/" + std::to_string(pressed) +
             (hidden ? " (" + std::to_string(hidden) + " out of sight)" : "") +
             (unpainted.empty() ? " | painted" : " | UNPAINTED");
      row += " | " + windowSizeSweep(step, scheme, path);
      if (dark) {
        ui::Theme::instance().setDark(false);
        ui_testing::layout(*window);
      }
    }
    sweepTable += row + " |\n";
  }

  // The keyboard beside the pointer, in the light and the dark scheme: Tab from the first
  // control reaches every control a press reaches, each with a name a screen reader can say,
  // and Shift+Tab goes back the same way.
  void keyboardRound(const std::string& step) {
    std::string row = "| " + step;
    for (const bool dark : {false, true}) {
      if (dark) {
        ui::Theme::instance().setDark(true);
        ui_testing::layout(*window);
      }
      // The press sweep of this scheme names the controls the keyboard must reach.
      sweeps::unreachedControls(*window);
      const sweeps::KeyboardSweep keys = sweeps::keyboardSweep(*window);
      EXPECT_TRUE(keys.misses.empty()) << "step " << step << ", " << (dark ? "dark" : "light")
                                       << " scheme: the keyboard falls short:" << sweeps::joined(keys.misses);
      row += " | " + std::to_string(keys.byTab) + "/" + std::to_string(keys.byPointer) + " | " +
             std::to_string(keys.stops);
      if (dark) {
        ui::Theme::instance().setDark(false);
        ui_testing::layout(*window);
      }
    }
    keyboardTable += row + " |\n";
  }

  // No text of the step, however long the panel made it, widens the window past its fixed
  // size: the window's size on the X server, for the table.
  std::string windowSizeSweep(const std::string& step, const std::string& scheme, const std::string& path) {
    const double scale = ui::Theme::instance().scale();
    const auto faults = sweeps::windowSizeFaults(*window, int(std::lround(400 * scale)), int(std::lround(647 * scale)));
    EXPECT_TRUE(faults.empty()) << "step " << step << ", " << scheme << " scheme, picture " << path
                                << ": the window left its size:" << sweeps::joined(faults);
    return sweeps::windowSize(*window);
  }

  // Every label of the step reads whole in each of the program's languages, bar those the
  // screens make one line with an ellipsis (node and plan names, notice titles). Once, on the
  // demo's own panel; a picture in the language where one is cut.
  void localeSweep(const std::string& step, const std::string& path) {
    if (mode() != "demo") return;
    std::string row = "| " + step;
    for (const char* locale : {"en", "zh-CN", "zh-HK", "ja", "ko", "vi"}) {
      async::blockOn(l10n::setLocale(*l10n::parseLocale(locale), prefs));
      ui_testing::layout(*window);
      const auto cut = sweeps::cutLabels(*window, oneLineByDesign);
      if (!cut.empty()) real_input::savePicture(*window, path.substr(0, path.size() - 4) + "_" + locale + ".png");
      EXPECT_TRUE(cut.empty()) << "step " << step << " in " << locale << ": labels that do not read whole:"
                               << sweeps::joined(cut);
      windowSizeSweep(step, std::string(locale) + " texts", path);
      row += " | " + std::to_string(cut.size());
    }
    async::blockOn(l10n::setLocale(*l10n::parseLocale("en"), prefs));
    ui_testing::layout(*window);
    localeTable += row + " |\n";
  }
  static bool oneLineByDesign(GtkWidget* label) {
    for (GtkWidget* w = label; w; w = gtk_widget_get_parent(w)) {
      const std::string name = gtk_widget_get_name(w);
      for (const char* prefix : {"home-node-main", "node-row:", "notice-page:", "home-subscribe-plan"}) {
        if (name.rfind(prefix, 0) == 0) return true;
      }
    }
    return false;
  }

  // A switch of language on any step of the tour leaves no text of the window (every page and
  // sheet open at that step, under the top one too) in the old language, bar the panel's own
  // data.
  void languageRoundTrip(const std::string& step) {
    EXPECT_THAT(ui_testing::textsLeftByRoundTrip(*window, [&] { ui_testing::layout(*window); }), testing::IsEmpty())
        << "at " << step;
  }

  void back() {
    const std::string from = top();
    tap("page-back");
    ASSERT_TRUE(waitFor([&] { return top() != from; })) << "back from " << from;
  }
  void openSettingsTab() {
    tap("tab-2");
    ASSERT_TRUE(waitFor([&] { return shown("settings-email-value") && text("settings-email-value") == demo::kDemoEmail; }));
  }
  void openSettingsRow(const std::string& row, const std::string& page) {
    tap(row);
    ASSERT_TRUE(waitTop(page)) << row;
  }

  // ---- the steps ----

  void signIn() {
    navigator->push(screens.signIn());
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->get_mapped(); }));
    ASSERT_EQ(top(), "login");
    type("email", demo::kDemoEmail);
    type("password", home_e2e::kPassword);
    shot("sign_in");
    tap("auth-submit");
    ASSERT_TRUE(waitTop("dashboard"));
    ASSERT_EQ(asked("passport/auth/login").size(), 1u);
    EXPECT_EQ(asked("passport/auth/login")[0].status, 200);
    ASSERT_TRUE(waitFor([&] { return home != nullptr && home->controller().state().coreRunning; }, 30s))
        << (home ? home->controller().state().statusText : "no home page");
    // The plan card and the node card with its first delays, as the user meets them. The page
    // gives the core three seconds before asking for its selector, and three more before each
    // read of its delay history: skipped, not waited for.
    const auto& state = home->controller().state();
    ASSERT_TRUE(waitSkipping([&] { return !state.latencyTesting && !state.latencies.empty(); }));
    EXPECT_TRUE(waitShown("home-subscribe-percent"));
    EXPECT_GE(asked("user/getSubscribe").size(), 1u);
    shot("home");
  }

  void connect() {
    tap("home-tile-system-proxy");
    const int port = core().mixedPort;
    ASSERT_TRUE(waitFor([&] { return gsettingsGet("org.gnome.system.proxy.socks", "port") == std::to_string(port); }));
    EXPECT_EQ(gsettingsGet("org.gnome.system.proxy", "mode"), "'manual'");
    EXPECT_TRUE(home->controller().state().systemProxyOn);
    shot("connected");
  }

  std::string coreSelection() {
    auto info = async::blockOn(core().clashApi().fetchGroupInfo(std::string(client::outbound_tag::selector)));
    return info && (*info)["now"].is_string() ? (*info)["now"].get<std::string>() : "";
  }

  void switchNode() {
    ASSERT_TRUE(waitFor([&] { return !home->controller().state().selectorNodes.empty(); }, 20s));
    tap("home-node-card");
    ASSERT_TRUE(waitFor([&] { return home->nodeSelector() && host->openSheets() == 1; }));
    ASSERT_TRUE(waitShown("node-row:" + tourNode));
    shot("node_selector");
    tap("node-row:" + tourNode);
    ASSERT_TRUE(waitFor([&] { return home->nodeSelector() == nullptr && host->openSheets() == 0; }));
    ASSERT_TRUE(waitFor([&] { return coreSelection() == tourNode; }));
    ASSERT_TRUE(waitFor([&] { return text("home-node-main") == tourNode; }));
    EXPECT_EQ(prefs.find(client::prefkeys::selectedNode), tourNode);
    shot("node_switched");
  }

  void switchRoutingMode() {
    ASSERT_NO_FATAL_FAILURE(openSettingsTab());
    auto& picker = at<client::ModePicker>("routing-mode-picker");
    ASSERT_EQ(picker.selectedIndex(), 0);
    const double segment = (client::ModePickerRules::inset + 1.5 * client::ModePickerRules::segmentWidth) *
                           ui::Theme::instance().scale();
    real_input::click(picker, {segment, picker.get_allocated_height() / 2.0});
    ASSERT_TRUE(waitFor([&] {
      auto configs = async::blockOn(core().clashApi().fetchClashConfig());
      return configs && configs->value("mode", "") == "global";
    }));
    EXPECT_EQ(prefs.find(client::prefkeys::clashMode), "global");
    EXPECT_EQ(picker.selectedIndex(), 1);
    shot("routing_mode_global");
  }

  void changePortAndLan() {
    tap("routing-mode-advanced");
    ASSERT_TRUE(waitTop("proxy-settings"));
    ASSERT_TRUE(waitShown("proxy-address"));
    EXPECT_EQ(text("proxy-address"), "127.0.0.1:" + std::to_string(core().mixedPort));
    shot("proxy_settings");

    const int port = test_env::freeLoopbackPort();
    tap("proxy-edit-port");
    ASSERT_TRUE(waitSheet(1, "mixed-port-input"));
    type("mixed-port-input", std::to_string(port));
    shot("mixed_port_sheet");
    tap("mixed-port-save");
    ASSERT_TRUE(waitToast(ToastKind::success, l10n::tr("settings.mixed_port_applied", {std::to_string(port)})));
    ASSERT_TRUE(waitSheets(0));
    EXPECT_EQ(core().mixedPort, port);
    EXPECT_TRUE(core().isRunning());
    EXPECT_EQ(text("proxy-address"), "127.0.0.1:" + std::to_string(port));
    // The desktop proxy follows the core to its new port.
    EXPECT_TRUE(waitFor([&] { return gsettingsGet("org.gnome.system.proxy.http", "port") == std::to_string(port); }));
    EXPECT_TRUE(waitSkipping([&] { return coreSelection() == tourNode; })) << "the restarted core keeps the user's node";
    shot("mixed_port_applied");

    tap("proxy-allow-lan");
    ASSERT_TRUE(waitToast(ToastKind::success, tr("settings.lan_enabled")));
    EXPECT_EQ(prefs.find(client::prefkeys::allowLan), true);
    // The address others on the network reach the port at, no longer the loopback one.
    EXPECT_NE(text("proxy-address"), "127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(waitFor([this] { return core().isRunning(true); }));
    shot("lan_on");
  }

  void addRoutingRule() {
    tap("proxy-open-rules");
    ASSERT_TRUE(waitTop("routing-rules"));
    ASSERT_TRUE(waitShown("routing-empty"));
    tap("routing-empty-add");
    ASSERT_TRUE(waitSheet(1, "routing-value"));
    tap("routing-type-domain_suffix");
    tap("routing-action-direct");
    type("routing-value", "example.org");
    type("routing-comment", "Example sites go direct");
    shot("routing_rule_editor");
    tap("routing-save");
    ASSERT_TRUE(waitSheets(0));
    ASSERT_TRUE(waitShown("routing-row-title-0"));
    EXPECT_EQ(text("routing-row-title-0"), "Example sites go direct");
    ASSERT_TRUE(waitShown("routing-banner"));
    tap("routing-apply");
    ASSERT_TRUE(waitToast(ToastKind::success, tr("routing.applied"))) << "the core restarted with the rule";
    EXPECT_FALSE(shown("routing-banner"));
    EXPECT_TRUE(core().isRunning(true));
    shot("routing_rule_added");
    ASSERT_NO_FATAL_FAILURE(back());
  }

  void addChainProxy() {
    ASSERT_EQ(top(), "proxy-settings");
    tap("proxy-open-chains");
    ASSERT_TRUE(waitTop("chain-proxies"));
    ASSERT_TRUE(waitShown("chain-empty"));
    tap("chain-empty-add");
    ASSERT_TRUE(waitSheet(1, "chain-name"));
    type("chain-name", "Office");
    type("chain-server", "127.0.0.1");
    type("chain-port", "3128");
    tap("chain-type-http");
    tap("chain-detour-selector");
    ASSERT_TRUE(waitSheet(2, "chain-detour-1"));
    tap("chain-detour-1");
    ASSERT_TRUE(waitSheet(1, "chain-save"));
    shot("chain_proxy_editor");
    tap("chain-save");
    ASSERT_TRUE(waitSheets(0));
    ASSERT_TRUE(waitShown("chain-row-title-0"));
    EXPECT_EQ(text("chain-row-title-0"), "Office");
    ASSERT_TRUE(waitShown("chain-banner"));
    tap("chain-apply");
    ASSERT_TRUE(waitToast(ToastKind::success, tr("chain.applied")));
    EXPECT_TRUE(core().isRunning(true));
    shot("chain_proxy_added");
    ASSERT_NO_FATAL_FAILURE(back());
    ASSERT_EQ(top(), "proxy-settings");
    ASSERT_NO_FATAL_FAILURE(back());
    ASSERT_EQ(top(), "dashboard");
  }

  // The plans page's error view as the long-text panel fills it: a pull whose load fails shows
  // the panel's message in place of the plans; the next pull brings them back.
  void plansFailed() {
    demo::Fault down = demo::Fault::withStatus(500, R"({"message":"套餐服务暂时不可用"})");
    down.times = 1;
    panel->setFault("user/plan/fetch", down);
    Gtk::Widget& header = ui_testing::find(at("purchase-list"), "pull-refresh-header");
    // Past the distance at which a pull refreshes.
    const double pull = 200 * ui::Theme::instance().scale();
    real_input::drag(at("purchase-title"), 0, pull);
    ASSERT_TRUE(waitShown("purchase-error"));
    EXPECT_EQ(text("purchase-error"), panelText("套餐服务暂时不可用"));
    ASSERT_TRUE(waitSkipping([&] { return !header.get_visible(); }));
    shot("plans_failed");
    real_input::drag(at("purchase-error-view"), 0, pull);
    ASSERT_TRUE(waitShown("plan-card-1"));
    ASSERT_TRUE(waitSkipping([&] { return !header.get_visible(); }));
  }

  // Buys the first plan for a year with the demo's ten-percent coupon, paying by link; answers
  // the payment page the browser was sent to.
  std::string buyWithCoupon() {
    tap("tab-1");
    if (!waitShown("plan-card-1")) {
      ADD_FAILURE() << "the plans tab shows no plans";
      return "";
    }
    if (GetParam().longTexts) {
      plansFailed();
      if (HasFatalFailure()) return "";
    }
    shot("plans");
    real_input::click(ui_testing::find(at("plan-card-1"), "plan-card-buy"));
    if (!waitSheets(1) || !waitShown("buy-coupon")) {
      ADD_FAILURE() << "no buy sheet";
      return "";
    }
    tap("buy-period-year_price");
    type("buy-coupon", "DEMO10");
    tap("buy-verify");
    EXPECT_TRUE(waitShown("buy-discount")) << "the coupon lowers the total";
    EXPECT_TRUE(waitAsked("user/coupon/check"));
    EXPECT_EQ(asked("user/coupon/check").back().status, 200);
    shot("buy_sheet_coupon");
    tap("buy-submit");
    if (!waitAsked("user/order/save") || !waitShown("buy-pay")) {
      ADD_FAILURE() << "no payment step";
      return "";
    }
    EXPECT_EQ(asked("user/order/save").back().body.value("coupon_code", ""), "DEMO10");
    shot("buy_sheet_payment");
    tap("buy-method-1");
    tap("buy-pay");
    if (!waitFor([&] { return !browser->opened.empty(); })) {
      ADD_FAILURE() << "the payment link was not opened";
      return "";
    }
    EXPECT_TRUE(waitSheets(0));
    EXPECT_EQ(asked("user/order/checkout").back().status, 200);
    const std::string link = browser->opened.back();
    const std::string payPath = "/demo/pay/";
    EXPECT_EQ(link.rfind(panel->baseUrl() + payPath, 0), 0u) << link;
    return link.substr(link.rfind('/') + 1);
  }

  // The user pays on the page the browser shows.
  void payInTheBrowser(const std::string& tradeNo) {
    http::Client direct{http::ClientOptions{}};
    http::Request request;
    request.method = "POST";
    request.path = panel->baseUrl() + "/demo/pay/" + tradeNo;
    request.responseType = http::ResponseType::text;
    EXPECT_EQ(async::blockOn(direct.send(request)).status, 200);
  }

  void followOrder(const std::string& tradeNo) {
    ASSERT_NO_FATAL_FAILURE(openSettingsTab());
    ASSERT_NO_FATAL_FAILURE(openSettingsRow("settings-row-orders", "orders"));
    ASSERT_TRUE(waitShown("orders-card-" + tradeNo));
    tap("orders-card-" + tradeNo);
    ASSERT_TRUE(waitTop("order-detail"));
    ASSERT_TRUE(waitFor([&] { return shown("order-status") && text("order-status") == tr("orders.status_pending"); }));
    shot("order_pending");
    payInTheBrowser(tradeNo);
    // The page asks again every five seconds while the order is pending.
    const std::size_t checks = asked("user/order/check").size();
    clock->skip(5s);
    ASSERT_TRUE(waitFor([&] { return asked("user/order/check").size() > checks; }));
    ASSERT_TRUE(waitFor([&] { return shown("order-status") && text("order-status") == tr("orders.status_paid"); }));
    EXPECT_FALSE(ui_testing::exists(navigator->top()->widget(), "order-pay"));
    shot("order_paid");
    ASSERT_NO_FATAL_FAILURE(back());
    ASSERT_NO_FATAL_FAILURE(back());
  }

  // The traffic log as the long-text panel sends it: a first load that fails with the panel's
  // message in the list page's error view, then the records after a retry.
  void trafficLog() {
    ASSERT_NO_FATAL_FAILURE(openSettingsTab());
    demo::Fault down = demo::Fault::withStatus(500, R"({"message":"流量记录暂时不可用"})");
    down.times = 1;
    panel->setFault("user/stat/getTrafficLog", down);
    ASSERT_NO_FATAL_FAILURE(openSettingsRow("settings-row-traffic-log", "traffic-log"));
    ASSERT_TRUE(waitShown("traffic-error"));
    EXPECT_EQ(text("traffic-error"), panelText("流量记录暂时不可用"));
    shot("traffic_log_failed");
    tap("traffic-retry");
    ASSERT_TRUE(waitShown("traffic-rate"));
    shot("traffic_log");
    ASSERT_NO_FATAL_FAILURE(back());
  }

  void redeemGiftCard() {
    const std::string before = text("settings-balance-value");
    tap("settings-row-gift-card");
    ASSERT_TRUE(waitSheet(1, "redeem-code"));
    type("redeem-code", "GIFT-BALANCE");
    tap("redeem-submit");
    // XBoard lists the card's rewards; the fork names the one it gave.
    const std::string credited =
        flavour == demo::Flavour::XBoard
            ? l10n::fill(tr("redeem.success_aggregate"), {l10n::fill(tr("redeem.reward_balance"), {"10"})})
            : l10n::fill(tr("redeem.success_balance"), {"10"});
    ASSERT_TRUE(waitToast(ToastKind::success, credited));
    const std::string route = flavour == demo::Flavour::XBoard ? "user/gift-card/redeem" : "user/redeemgiftcard";
    ASSERT_TRUE(waitAsked(route));
    EXPECT_EQ(asked(route).back().status, 200);
    ASSERT_TRUE(waitSheets(0));
    EXPECT_TRUE(waitFor([&] { return text("settings-balance-value") != before; })) << "the balance is read again";
    shot("gift_card_redeemed");
  }

  void invite() {
    ASSERT_NO_FATAL_FAILURE(openSettingsRow("settings-row-invite", "invite"));
    ASSERT_TRUE(waitShown("invite-balance"));
    int codes = 0;
    while (ui_testing::exists(navigator->top()->widget(), "invite-code-" + std::to_string(codes))) ++codes;
    tap("invite-generate");
    ASSERT_TRUE(waitAsked("user/invite/save"));
    EXPECT_EQ(asked("user/invite/save").back().status, 200);
    ASSERT_TRUE(waitShown("invite-code-" + std::to_string(codes))) << "the new code joins the list";
    tap("invite-copy-" + std::to_string(codes));
    EXPECT_TRUE(waitFor([&] { return !auth_test::toastsOf(context->toasts, ToastKind::success).empty(); }));
    shot("invite_code_made");
    ASSERT_NO_FATAL_FAILURE(back());
  }

  // The index of the ticket card with that subject, or -1.
  int ticketCard(const std::string& subject) {
    for (int i = 0; ui_testing::exists(navigator->top()->widget(), "tickets-subject-" + std::to_string(i)); ++i) {
      if (text("tickets-subject-" + std::to_string(i)) == panelText(subject)) return i;
    }
    return -1;
  }
  void openTicket(const std::string& subject) {
    int card = -1;
    ASSERT_TRUE(waitFor([&] { return (card = ticketCard(subject)) >= 0; })) << subject;
    tap("tickets-card-" + std::to_string(card));
    ASSERT_TRUE(waitTop("ticket"));
    ASSERT_TRUE(waitShown("ticket-message-0"));
  }

  // The demo account has a ticket open, and the panel takes one at a time: the user closes it,
  // writes a new one, and answers the staff's reply there.
  void ticket() {
    ASSERT_NO_FATAL_FAILURE(openSettingsRow("settings-row-tickets", "tickets"));
    ASSERT_TRUE(waitShown("tickets-card-0"));
    std::string openSubject;
    panel->withState([&](demo::PanelState& s) {
      for (const auto& t : s.tickets) {
        if (!t.closed) openSubject = t.subject;
      }
    });
    if (!openSubject.empty()) {
      ASSERT_NO_FATAL_FAILURE(openTicket(openSubject));
      ASSERT_TRUE(waitShown("ticket-close"));
      tap("ticket-close");
      ASSERT_TRUE(waitTop("tickets"));
      ASSERT_TRUE(waitToast(ToastKind::success, tr("ticket.status_closed")));
      EXPECT_EQ(asked("user/ticket/close").back().status, 200);
    }

    const std::string subject = "Evening speeds";
    tap("tickets-add");
    ASSERT_TRUE(waitSheet(1, "ticket-subject"));
    type("ticket-subject", subject);
    real_input::click(at<Gtk::TextView>("ticket-content"));
    real_input::typeText(at<Gtk::TextView>("ticket-content"), "The Japanese nodes are slow after 20:00.", real_input::Reach::asItIs);
    shot("ticket_new");
    tap("ticket-create-submit");
    ASSERT_TRUE(waitToast(ToastKind::success, tr("ticket.submit")));
    ASSERT_TRUE(waitAsked("user/ticket/save"));
    EXPECT_EQ(asked("user/ticket/save").back().body.value("subject", ""), subject);
    ASSERT_TRUE(waitSheets(0));

    int id = 0;
    panel->withState([&](demo::PanelState& s) {
      for (const auto& t : s.tickets) {
        if (t.subject == subject) id = t.id;
      }
    });
    ASSERT_NE(id, 0);
    auth_test::takeToasts(context->toasts);
    panel->addStaffReply(id, "We moved the evening traffic to a new line; please try again.");
    ASSERT_NO_FATAL_FAILURE(openTicket(subject));
    ASSERT_TRUE(waitShown("ticket-message-1")) << "the staff's answer";
    type("ticket-reply", "Thanks, it is quick now.");
    tap("ticket-send");
    ASSERT_TRUE(waitShown("ticket-message-2"));
    EXPECT_EQ(text("ticket-message-text-2"), panelText("Thanks, it is quick now."));
    EXPECT_EQ(asked("user/ticket/reply").back().body, (json{{"id", id}, {"message", "Thanks, it is quick now."}}));
    shot("ticket_answered");
    ASSERT_NO_FATAL_FAILURE(back());
    ASSERT_NO_FATAL_FAILURE(back());
  }

  void removeSession(const std::string& laptopToken) {
    ASSERT_NO_FATAL_FAILURE(openSettingsRow("settings-row-sessions", "sessions"));
    ASSERT_TRUE(waitShown("sessions-card-1"));
    EXPECT_TRUE(shown("sessions-current-badge"));
    shot("sessions");
    real_input::drag(at("sessions-swipe-1"), -300, 0);
    ASSERT_TRUE(waitSheet(1, "sessions-remove-confirm"));
    tap("sessions-remove-confirm");
    ASSERT_TRUE(waitToast(ToastKind::success, tr("sessions.removed")));
    auto laptopId = client::SessionsModel::currentSessionIdFromToken(laptopToken);
    ASSERT_TRUE(laptopId);
    ASSERT_TRUE(waitAsked("user/removeActiveSession"));
    EXPECT_EQ(asked("user/removeActiveSession").back().body, (json{{"session_id", *laptopId}}));
    ASSERT_TRUE(waitFor([&] { return !ui_testing::exists(navigator->top()->widget(), "sessions-card-1"); }));
    shot("session_removed");
    ASSERT_NO_FATAL_FAILURE(back());
  }

  void changePassword() {
    tap("settings-row-password");
    ASSERT_TRUE(waitSheet(1, "settings-old-password"));
    type("settings-old-password", home_e2e::kPassword);
    type("settings-new-password", "new-password-2");
    type("settings-confirm-password", "new-password-2");
    shot("password_sheet");
    tap("settings-change-password-submit");
    ASSERT_TRUE(waitToast(ToastKind::success, tr("settings.password_changed")));
    ASSERT_TRUE(waitAsked("user/changePassword"));
    EXPECT_EQ(asked("user/changePassword").back().status, 200);
    ASSERT_TRUE(waitSheets(0));
    EXPECT_EQ(top(), "dashboard");
    shot("password_changed");
  }

  void logOut() {
    tap("settings-logout");
    ASSERT_TRUE(waitSheet(1, "settings-logout-confirm"));
    shot("logout_confirm");
    tap("settings-logout-confirm");
    home = nullptr;
    ASSERT_TRUE(waitTop("login"));
    EXPECT_EQ(gsettingsGet("org.gnome.system.proxy", "mode"), "'none'");
    EXPECT_FALSE(core().isRunning(true));
    EXPECT_FALSE(async::blockOn(context->panel.getAuthToken()));
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == 1; }));
    shot("signed_out");
  }

  std::shared_ptr<tour::SkippingClock> clock;
  std::shared_ptr<settings_test::RecordingOpener> browser;
  std::unique_ptr<client::ToastView> toasts;
  std::string shotDir;
  int shots = 0;
  // Steps by the sweeps' results: controls reached of those pressed, and the paint check, in
  // the light and the dark scheme.
  std::string sweepTable;
  // Steps by the keyboard sweep: controls Tab reached of those a press reached, and the focus
  // stops Tab went round, in the light and the dark scheme.
  std::string keyboardTable;
  // Steps by the labels cut in each language.
  std::string localeTable;
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

TEST_P(Tour, EveryScreenFromSignInToSignOut) {
  // Another device of the same account, for the sessions page to sign out.
  const std::string laptop = panel->issueToken(demo::kDemoEmail, "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)");
  ASSERT_NO_FATAL_FAILURE(signIn());
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_NO_FATAL_FAILURE(switchNode());
  ASSERT_NO_FATAL_FAILURE(switchRoutingMode());
  ASSERT_NO_FATAL_FAILURE(changePortAndLan());
  ASSERT_NO_FATAL_FAILURE(addRoutingRule());
  ASSERT_NO_FATAL_FAILURE(addChainProxy());
  const std::string tradeNo = buyWithCoupon();
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(followOrder(tradeNo));
  if (GetParam().longTexts) {
    ASSERT_NO_FATAL_FAILURE(trafficLog());
  }
  if (hasGiftCards()) {
    ASSERT_NO_FATAL_FAILURE(redeemGiftCard());
  }
  ASSERT_NO_FATAL_FAILURE(invite());
  ASSERT_NO_FATAL_FAILURE(ticket());
  if (hasSessions()) {
    ASSERT_NO_FATAL_FAILURE(removeSession(laptop));
  }
  ASSERT_NO_FATAL_FAILURE(changePassword());
  ASSERT_NO_FATAL_FAILURE(logOut());
  const std::string table =
      "| step | light: controls reached | light: paint | light: window | dark: controls reached | dark: paint | dark: window |\n"
      "|---|---|---|---|---|---|---|\n" + sweepTable;
  std::ofstream(shotDir + "/tour_" + mode() + "_sweeps.md") << table;
  std::printf("[tour] %s sweeps:\n%s", mode().c_str(), table.c_str());
  const std::string keys = "| step | light: reached by Tab / by pointer | light: focus stops | dark: reached by Tab / by pointer | dark: focus stops |\n"
                           "|---|---|---|---|---|\n" + keyboardTable;
  std::ofstream(shotDir + "/tour_" + mode() + "_keyboard.md") << keys;
  std::printf("[tour] %s keyboard sweep:\n%s", mode().c_str(), keys.c_str());
  if (!localeTable.empty()) {
    const std::string locales = "| step | en | zh-CN | zh-HK | ja | ko | vi |\n|---|---|---|---|---|---|---|\n" + localeTable;
    std::ofstream(shotDir + "/tour_" + mode() + "_locales.md") << locales;
    std::printf("[tour] %s labels cut by language:\n%s", mode().c_str(), locales.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Panels, Tour,
                         testing::Values(TourMode{"demo", demo::Flavour::XiaoV2Board, false},
                                         TourMode{"stock_v2board", demo::Flavour::V2Board, true},
                                         TourMode{"stock_xboard", demo::Flavour::XBoard, true},
                                         TourMode{"long_texts", demo::Flavour::XiaoV2Board, false, true}),
                         [](const testing::TestParamInfo<TourMode>& info) { return info.param.name; });

}  // namespace
