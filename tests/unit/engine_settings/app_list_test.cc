// The process picker's lists: `ps` output read into names, `ps` run by argument vector (and its
// absence), the installed-application channel that nobody answers here, and the sheet's logic.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "client/controllers/settings/app_picker_model.h"
#include "client/services/app_list_service.h"
#include "engine/main_loop_messenger.h"
#include "engine/method_channel.h"
#include "platform/async/run.h"
#include "settings_fixture.h"

namespace client::settings_test {
namespace {

using Names = std::vector<std::string>;

async::Task<std::vector<PickableEntry>> give(std::vector<PickableEntry> entries) { co_return entries; }

TEST(PsLines, ParserTable) {
  struct Case {
    const char* output;
    Names names;
  };
  const Case cases[] = {
      {"", {}},
      {"bash\nchrome\nbash\n", {"bash", "chrome"}},
      {"(sd-pam)\nsystemd\n", {"systemd"}},
      {"/usr/lib/foo/bar\n", {"bar"}},
      {"kworker/0:1\n", {"0:1"}},
      {"dir/\n", {}},  // nothing after the last slash
      {"  spaced  \r\nwin\r\rmac\n", {"mac", "spaced", "win"}},
      {"Zeta\nalpha\nBeta\n", {"alpha", "Beta", "Zeta"}},  // letter case aside
      {"\n\n   \n", {}},
      {"last-without-newline", {"last-without-newline"}},
      {"bad\xFFname\n", {"bad\xEF\xBF\xBDname"}},  // malformed bytes do not reach a label
  };
  for (const auto& c : cases) EXPECT_EQ(AppListService::parseProcessNames(c.output), c.names) << c.output;
}

// A process table as the kernel lays it out: one directory per process id, holding the "exe"
// link to the executable (missing for kernel threads, unreadable for other users' processes)
// and the kernel's 15-character "comm".
class ProcessTable : public testing::Test {
 protected:
  void SetUp() override { dir = test_env::freshDir("proc"); }
  void process(const std::string& pid, const std::optional<std::string>& exe, const std::string& comm) {
    std::filesystem::create_directories(dir + "/" + pid);
    if (exe) std::filesystem::create_symlink(*exe, dir + "/" + pid + "/exe");
    std::ofstream(dir + "/" + pid + "/comm") << comm << "\n";
  }
  // An "exe" that is there but gives no target, as another user's process shows it to us.
  void unreadableProcess(const std::string& pid, const std::string& comm) {
    std::filesystem::create_directories(dir + "/" + pid);
    std::ofstream(dir + "/" + pid + "/exe") << "";
    std::ofstream(dir + "/" + pid + "/comm") << comm << "\n";
  }
  std::string dir;
};

// Kernel threads have no executable: their names ("kworker/0:1" giving "0:1") are no program a
// rule could match, so they stay out of the list.
TEST_F(ProcessTable, NamesAreTheExecutablesFileNamesWithCommWhereNoneCanBeRead) {
  process("1", "/usr/lib/systemd/systemd", "systemd");
  process("120", "/opt/google/chrome/chrome_crashpad_handler", "chrome_crashpa");
  process("121", "/opt/google/chrome/chrome_crashpad_handler", "chrome_crashpa");
  process("300", "/usr/bin/code (deleted)", "code");
  process("2", std::nullopt, "kthreadd");
  process("40", std::nullopt, "kworker/0:1");
  process("43", std::nullopt, "kworker/0:0-rcu_gp");
  unreadableProcess("500", "pipewire");
  unreadableProcess("41", "(sd-pam)");
  unreadableProcess("42", "");
  process("self", "/usr/bin/not-a-process", "x");  // only numbered entries are processes
  std::filesystem::create_directories(dir + "/sys");
  std::ofstream(dir + "/version") << "Linux\n";
  EXPECT_EQ(AppListService::readProcessTable(dir),
            (Names{"chrome_crashpad_handler", "code", "pipewire", "systemd"}));
  EXPECT_FALSE(AppListService::readProcessTable(dir + "/missing"));
}

// The running table names this very test program by its whole file name, which is longer than
// the kernel's `comm` keeps.
TEST_F(ProcessTable, TheLiveTableNamesThisProgramByItsWholeFileName) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  ASSERT_GT(self.size(), 15u) << self;
  auto entries = async::blockOn(AppListService::fetchRunningProcesses());
  bool found = false;
  for (const auto& e : entries) found = found || e.packageName == self;
  EXPECT_TRUE(found) << self;
}

class ProcessList : public testing::Test {
 protected:
  // Where no process table can be listed: the names come from `ps` then.
  std::string noProcessTable() { return test_env::freshDir("no-proc") + "/missing"; }
  void SetUp() override { savedPath = std::getenv("PATH") ? std::getenv("PATH") : ""; }
  void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }

  // A directory holding only an executable `ps` script with the given body.
  std::string stubPs(const std::string& body) {
    std::string dir = test_env::freshDir("stub-ps");
    std::string path = dir + "/ps";
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return dir;
  }

  std::string savedPath;
};

TEST_F(ProcessList, PsRunsWithTheTwoArgumentsAndNoShellBetween) {
  // The stub lists its own arguments as process names, then one name twice.
  std::string dir = stubPs("for a in \"$@\"; do echo \"$a\"; done\necho '/opt/app/Helper'\necho helper\necho 'a;b'\n");
  setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
  auto entries = async::blockOn(AppListService::fetchRunningProcesses(noProcessTable()));
  Names labels;
  for (const auto& e : entries) {
    labels.push_back(e.label);
    EXPECT_EQ(e.packageName, e.label);
    EXPECT_FALSE(e.icon);
  }
  // "Helper" and "helper" differ and both stay; their order between themselves is not fixed.
  ASSERT_EQ(labels.size(), 5u);
  EXPECT_EQ(labels[0], "-eo");
  EXPECT_EQ(labels[1], "a;b");
  EXPECT_EQ(labels[2], "comm=");
}

TEST_F(ProcessList, APathWithoutPsGivesAnEmptyList) {
  setenv("PATH", test_env::freshDir("no-ps").c_str(), 1);
  EXPECT_TRUE(async::blockOn(AppListService::fetchRunningProcesses(noProcessTable())).empty());
}

TEST_F(ProcessList, AFailingPsStillGivesWhatItPrinted) {
  std::string dir = stubPs("echo one\necho two >&2\nexit 3\n");
  setenv("PATH", dir.c_str(), 1);
  auto entries = async::blockOn(AppListService::fetchRunningProcesses(noProcessTable()));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].label, "one");
}

TEST(InstalledApps, AnswerTable) {
  using json = nlohmann::json;
  const std::string png = "\x89PNG";
  json answer = json::array({
      {{"packageName", " com.example.mail "}, {"appName", " Mail "}, {"icon", "iVBORw=="}},
      {{"packageName", "org.example.noname"}, {"appName", ""}},
      {{"packageName", "org.example.badicon"}, {"appName", "Bad"}, {"icon", "not base64!"}},
      {{"packageName", 42}, {"appName", true}, {"icon", 7}},
      {{"packageName", "  "}, {"appName", "Blank"}},
      {{"appName", "No package"}},
      "not a map",
  });
  auto entries = AppListService::parseInstalledApps(answer);
  const std::vector<PickableEntry> expected{
      {"Mail", "com.example.mail", png},
      {"org.example.noname", "org.example.noname", std::nullopt},
      {"Bad", "org.example.badicon", std::nullopt},
      {"true", "42", std::nullopt},
  };
  EXPECT_EQ(entries, expected);
  EXPECT_TRUE(AppListService::parseInstalledApps(json::object({{"apps", answer}})).empty());
  EXPECT_TRUE(AppListService::parseInstalledApps(nullptr).empty());
}

class InstalledAppsChannel : public testing::Test {
 protected:
  engine::MainLoopMessenger messenger;
};

TEST_F(InstalledAppsChannel, NoHandlerAndAFailingHandlerGiveAnEmptyList) {
  EXPECT_TRUE(async::blockOn(AppListService::fetchInstalledApps(nullptr)).empty()) << "no messenger at all";
  EXPECT_TRUE(async::blockOn(AppListService::fetchInstalledApps(&messenger)).empty()) << "nobody listens on the channel";

  engine::MethodChannel native(messenger, AppListService::channelName);
  native.setMethodCallHandler([](const engine::MethodCall&, engine::MethodResult result) {
    result.error("failed", "no list");
  });
  EXPECT_TRUE(async::blockOn(AppListService::fetchInstalledApps(&messenger)).empty());
}

TEST_F(InstalledAppsChannel, AHandlerThatAnswersIsRead) {
  engine::MethodChannel native(messenger, AppListService::channelName);
  std::string asked;
  native.setMethodCallHandler([&](const engine::MethodCall& call, engine::MethodResult result) {
    asked = call.method;
    result.success(nlohmann::json::array({{{"packageName", "com.example.a"}, {"appName", "A"}}}));
  });
  auto entries = async::blockOn(AppListService::fetchInstalledApps(&messenger));
  EXPECT_EQ(asked, "getInstalledApps");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].label, "A");
}

class Picker : public SettingsTest {
 protected:
  static AppPickerModel::Fetch fixed(std::vector<PickableEntry> entries) {
    return [entries] { return give(entries); };
  }
  static std::vector<PickableEntry> running(const Names& names) {
    std::vector<PickableEntry> out;
    for (const auto& n : names) out.push_back({n, n, std::nullopt});
    return out;
  }
  static Names labels(const std::vector<PickableEntry>& entries) {
    Names out;
    for (const auto& e : entries) out.push_back(e.label);
    return out;
  }
};

TEST_F(Picker, ValuesNotRunningComeFirstTickedAndEveryValueOnce) {
  AppPickerModel picker({"chrome", "notrunning", "notrunning", " "}, false, fixed(running({"bash", "chrome", "zsh"})));
  EXPECT_TRUE(picker.loading());
  picker.start();
  settle();
  EXPECT_FALSE(picker.loading());
  EXPECT_EQ(labels(picker.entries()), (Names{"notrunning", "bash", "chrome", "zsh"}));
  EXPECT_TRUE(picker.isSelected("chrome"));
  EXPECT_TRUE(picker.isSelected("notrunning"));
  EXPECT_FALSE(picker.isSelected("bash"));
}

TEST_F(Picker, SearchIgnoresLetterCaseAndLooksAtBothTexts) {
  std::vector<PickableEntry> apps{{"Mail", "com.example.mail", std::nullopt}, {"chrome", "chrome", std::nullopt}};
  AppPickerModel picker({}, true, fixed(apps));
  picker.start();
  settle();
  picker.setQuery("CHROME");
  EXPECT_EQ(labels(picker.filtered()), Names{"chrome"});
  picker.setQuery("example.MAIL");
  EXPECT_EQ(labels(picker.filtered()), Names{"Mail"});
  picker.setQuery(" chrome");
  EXPECT_TRUE(picker.filtered().empty()) << "the query is not trimmed";
  picker.setQuery("");
  EXPECT_EQ(picker.filtered().size(), 2u);
}

TEST_F(Picker, TheAnswerKeepsPreselectionThenTickingOrder) {
  AppPickerModel picker({"b", "a", "b"}, false, fixed(running({"a", "b", "c", "d"})));
  picker.start();
  settle();
  picker.toggle("d");
  picker.toggle("c");
  picker.toggle("a");  // unticked
  picker.toggle("a");  // and ticked again: it moves to the end
  EXPECT_EQ(picker.selection(), (Names{"b", "d", "c", "a"}));
  EXPECT_EQ(picker.selectedCount(), 4u);

  AppPickerModel none({}, false, fixed({}));
  none.start();
  settle();
  EXPECT_TRUE(none.entries().empty());
  EXPECT_TRUE(none.selection().empty()) << "Done with nothing ticked answers an empty list";
}

TEST_F(Picker, InstalledAppsWithoutAHandlerLeaveLoadingWithThePreselection) {
  AppPickerModel picker({"com.example.kept"}, true);
  picker.start();
  for (int i = 0; i < 50 && picker.loading(); ++i) settle();
  EXPECT_FALSE(picker.loading());
  EXPECT_EQ(labels(picker.entries()), Names{"com.example.kept"});
}

}  // namespace
}  // namespace client::settings_test
