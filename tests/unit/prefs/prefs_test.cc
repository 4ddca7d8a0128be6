#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <glib.h>

#include "app_info/app_info.h"
#include "platform/async/async.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/support_dir.h"
#include "support/env/test_env.h"

namespace {

using std::chrono::seconds;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

std::string freshFile(const std::string& name) { return test_env::freshDir(name) + "/" + prefs::Store::kFileName; }

TEST(Prefs, TwoHundredInterleavedWritesEndInTheLastValueOfEachKey) {
  prefs::Store store(freshFile("interleaved"));
  const std::string path = store.path();
  async::Scope callers;
  const std::string bulk(20000, 'v');  // big enough that a torn write would show
  int reads = 0;
  bool sawInvalid = false;
  auto readerLooks = [&] {
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return;
    ++reads;
    auto parsed = nlohmann::json::parse(readFile(path), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) sawInvalid = true;
  };
  for (int i = 0; i < 200; ++i) {
    const std::string key = "key_" + std::to_string(i % 7);
    // Some callers wait for their write, some drop it: every change is written anyway.
    async::Shared<void> write = i % 2 ? store.setString(key, bulk + std::to_string(i)) : store.setInt(key, i);
    if (i % 3 == 0) callers.spawn(write.join(), "write");
    EXPECT_EQ(store.contains(key), true);
    readerLooks();
    async::drainMainContext();
  }
  auto flushed = store.flush();
  ASSERT_TRUE(async::pumpUntil([&] {
    readerLooks();
    return flushed.done() && callers.pending() == 0;
  }, seconds(60)));
  EXPECT_GT(reads, 0);
  EXPECT_FALSE(sawInvalid) << "a reader saw a half-written file";

  prefs::Store reread(path);
  for (int k = 0; k < 7; ++k) {
    int last = 199 - ((199 - k) % 7);
    const std::string key = "key_" + std::to_string(k);
    if (last % 2) {
      EXPECT_EQ(reread.getString(key), bulk + std::to_string(last)) << key;
    } else {
      EXPECT_EQ(reread.getInt(key), last) << key;
    }
  }
  EXPECT_EQ(modeOf(path), 0600u);
}

TEST(Prefs, ValuesKeepTheirTypes) {
  prefs::Store store(freshFile("types"));
  async::blockOn(store.setString("theme_mode", "dark"));
  async::blockOn(store.setInt("mixed_port", 7890));
  async::blockOn(store.setInt("big", 1LL << 40));
  async::blockOn(store.setDouble("ui_scale", 1.25));
  async::blockOn(store.setBool("allow_lan", true));
  std::vector<std::string> tags{"a", "b"};
  async::blockOn(store.setStringList("cached_node_tags", tags));

  EXPECT_EQ(store.getString("theme_mode"), "dark");
  EXPECT_EQ(store.getInt("mixed_port"), 7890);
  EXPECT_EQ(store.getInt("big"), 1LL << 40);
  EXPECT_EQ(store.getDouble("ui_scale"), 1.25);
  EXPECT_EQ(store.getDouble("mixed_port"), 7890.0);
  EXPECT_EQ(store.getBool("allow_lan"), true);
  EXPECT_EQ(store.getStringList("cached_node_tags"), tags);
  // A value of another type reads as absent.
  EXPECT_EQ(store.getInt("theme_mode"), std::nullopt);
  EXPECT_EQ(store.getInt("ui_scale"), std::nullopt);
  EXPECT_EQ(store.getString("mixed_port"), std::nullopt);
  EXPECT_EQ(store.getBool("missing"), std::nullopt);
  EXPECT_EQ(store.getStringList("theme_mode"), std::nullopt);

  // Reals are written the same under every locale (CI runs this under a decimal comma too).
  EXPECT_NE(readFile(store.path()).find("\"ui_scale\":1.25"), std::string::npos) << readFile(store.path());

  async::blockOn(store.remove("theme_mode"));
  EXPECT_FALSE(store.contains("theme_mode"));
  const std::string path = store.path();
  prefs::Store reopened(path);
  EXPECT_FALSE(reopened.contains("theme_mode"));
  EXPECT_EQ(reopened.getDouble("ui_scale"), 1.25);
  async::blockOn(reopened.clear());
  EXPECT_EQ(readFile(path), "{}");
}

TEST(Prefs, TypedKeysWriteAndReadTheSameEntriesAsNames) {
  static constexpr prefs::Key<bool> flag{"flag", true};
  static constexpr prefs::Key<std::int64_t> port{"port", 7890};
  static constexpr prefs::Key<double> scale{"scale", 1.0};
  static constexpr prefs::Key<std::string> mode{"mode", "system"};
  static constexpr prefs::Key<std::vector<std::string>> tags{"tags"};
  prefs::Store store(freshFile("typed"));
  async::blockOn(store.set(flag, false));
  async::blockOn(store.set(port, 1080));
  async::blockOn(store.set(scale, 1.5));
  async::blockOn(store.set(mode, "dark"));
  async::blockOn(store.set(tags, {"a", "b"}));
  // The file keeps its format: one flat object, each value of its own JSON type.
  EXPECT_EQ(readFile(store.path()), R"({"flag":false,"mode":"dark","port":1080,"scale":1.5,"tags":["a","b"]})");

  const std::string path = store.path();
  {
    std::ofstream(path) << R"({"flag":"yes","port":443,"scale":2,"tags":["x",1]})";
  }
  prefs::Store reread(path);
  EXPECT_EQ(reread.get(port), 443);
  EXPECT_EQ(reread.get(scale), 2.0);
  // Missing, or of another type: the key's default, and none from find.
  EXPECT_EQ(reread.find(flag), std::nullopt);
  EXPECT_EQ(reread.get(flag), true);
  EXPECT_EQ(reread.get(mode), "system");
  EXPECT_FALSE(reread.contains(mode));
  EXPECT_EQ(reread.get(tags), std::vector<std::string>{});
  async::blockOn(reread.remove(port));
  EXPECT_FALSE(reread.contains("port"));
}

TEST(Prefs, ADamagedFileMakesEveryUseOfTheStoreFail) {
  // The last one is well-formed, but its member nests too deep for the store to write it back.
  const std::string nested = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  for (const std::string& text : {std::string("{\"a\":"), std::string("[1,2]"), std::string("\xff\xfe{}"),
                                  std::string("\"text\""), nested}) {
    const std::string path = test_env::freshDir("damaged") + "/" + prefs::Store::kFileName;
    std::ofstream(path) << text;
    prefs::Store store(path);
    EXPECT_THROW(store.getString("a"), prefs::StoreError) << text.substr(0, 20);
    // Each use reads the file again, and a write never replaces what could not be read.
    EXPECT_THROW((void)store.setBool("a", true), prefs::StoreError) << text.substr(0, 20);
    EXPECT_EQ(readFile(path), text);
  }
}

TEST(Prefs, AFailedWriteReachesItsCaller) {
  const std::string dir = test_env::freshDir("blocked");
  // The store's "directory" is a plain file: nothing can be written below it.
  std::ofstream(dir + "/not-a-dir") << "x";
  prefs::Store store(dir + "/not-a-dir/" + prefs::Store::kFileName);
  EXPECT_THROW(async::blockOn(store.setBool("k", true)), prefs::WriteError);
  EXPECT_EQ(store.getBool("k"), true);
}

TEST(Prefs, TheStoreLivesInThePrivateSupportDirectory) {
  const std::string dir = prefs::supportDir();
  EXPECT_EQ(dir, std::string(g_getenv("XDG_DATA_HOME")) + "/" + app_info::supportDirName());
  EXPECT_EQ(modeOf(dir), 0700u);
  chmod(dir.c_str(), 0755);
  EXPECT_EQ(prefs::findSupportDir(), dir);
  EXPECT_EQ(modeOf(dir), 0700u);

  // The program's own store finds its file there.
  prefs::Store store;
  EXPECT_EQ(store.path(), dir + "/" + prefs::Store::kFileName);
  async::blockOn(store.setString("locale", "en_US"));
  EXPECT_EQ(modeOf(dir + "/" + prefs::Store::kFileName), 0600u);
}

// Two stores in one process (two contexts, or a test's beside the program's): what is set,
// removed or cleared in one reaches neither the other's values nor its file.
TEST(Prefs, TwoStoresOnTwoFilesKeepTheirOwnValues) {
  prefs::Store first(freshFile("first"));
  prefs::Store second(freshFile("second"));
  async::blockOn(first.setString("theme_mode", "dark"));
  async::blockOn(second.setString("theme_mode", "light"));
  async::blockOn(first.setInt("mixed_port", 7890));
  async::blockOn(second.remove("theme_mode"));

  EXPECT_EQ(first.getString("theme_mode"), "dark");
  EXPECT_EQ(first.getInt("mixed_port"), 7890);
  EXPECT_FALSE(second.contains("theme_mode"));
  EXPECT_FALSE(second.contains("mixed_port"));
  EXPECT_EQ(readFile(first.path()), R"({"mixed_port":7890,"theme_mode":"dark"})");
  EXPECT_EQ(readFile(second.path()), "{}");
  async::blockOn(second.clear());
  EXPECT_EQ(prefs::Store(first.path()).getString("theme_mode"), "dark");
}

}  // namespace
