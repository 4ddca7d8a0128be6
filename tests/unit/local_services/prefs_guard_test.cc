/*
 * Runs the preference-file guard over real files and compares what it reports with what it leaves
 * on disk. put() and get() treat a missing file as an empty optional, so one table row can state
 * the file, its .bak and its .corrupt as plain values. The tests after the table look at what
 * contents can't show: the backup's inode and permission bits, the validity check by itself, and
 * the asynchronous entry points, which work on the support directory instead of a fresh one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "client/services/prefs_guard.h"
#include "platform/async/run.h"
#include "platform/prefs/support_dir.h"
#include "support/env/test_env.h"

namespace client {
namespace {

namespace fs = std::filesystem;
using Bytes = std::optional<std::string>;  // none: no such file

// Differs from kOther, so a row's expected contents tell whether the file or its backup survived.
const std::string kValid = R"({"theme_mode":"dark","auth_token":"t"})";
const std::string kOther = R"({"theme_mode":"light"})";
const std::string kArray = R"([1,2,3])";
// The bytes 0xFF and 0xFE occur in no UTF-8 sequence: this text has the shape of a JSON object and
// fails on its encoding alone.
const std::string kBadUtf8 = "{\"a\":\"\xFF\xFE\"}";
const std::string kTruncated = R"({"theme_mode":"da)";
const std::string kInvalidBackup = "{not json";
// Well-formed, but one member nests 100,000 levels deep: the store cannot hold it (its first
// write would overflow the stack), so the guard must not keep it nor copy it over the backup.
const std::string kNested =
    "{\"theme_mode\":\"dark\",\"deep\":" + std::string(100000, '[') + std::string(100000, ']') + "}";

// An empty optional writes nothing, which keeps "no file" apart from an empty file; the rows
// expect different outcomes for the two.
void put(const std::string& path, const Bytes& bytes) {
  if (!bytes) return;
  std::ofstream(path, std::ios::binary) << *bytes;
}

Bytes get(const std::string& path) {
  if (!fs::exists(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // For an empty file this moves no character and sets failbit on text, but str() still gives "",
  // as the empty rows need.
  text << in.rdbuf();
  return text.str();
}

// Lets a failed row print "reset" or "restored" instead of a bare enumerator value. Without a
// default case the compiler can warn when PrefsCheck grows.
const char* name(PrefsCheck check) {
  switch (check) {
    case PrefsCheck::ok: return "ok";
    case PrefsCheck::restored: return "restored";
    case PrefsCheck::reset: return "reset";
  }
  return "?";
}

struct Row {
  const char* what;
  Bytes file, backup;
  PrefsCheck result;
  Bytes fileAfter, backupAfter, corruptAfter;
};

// The rows fix these rules. A usable file is copied over the backup, whatever that held. A damaged
// one is replaced by a usable backup, and no .corrupt is kept; without a usable backup it moves to
// .corrupt and the result is reset. An empty file with no usable backup is left as it is and
// counts as ok.
TEST(PrefsGuard, FileStateTimesBackupState) {
  const Bytes none;
  const Row rows[] = {
      {"no file, no backup", none, none, PrefsCheck::ok, none, none, none},
      {"no file, valid backup", none, kOther, PrefsCheck::ok, none, kOther, none},
      {"no file, invalid backup", none, kInvalidBackup, PrefsCheck::ok, none, kInvalidBackup, none},
      {"valid, no backup", kValid, none, PrefsCheck::ok, kValid, kValid, none},
      {"valid, same backup", kValid, kValid, PrefsCheck::ok, kValid, kValid, none},
      {"valid, other backup", kValid, kOther, PrefsCheck::ok, kValid, kValid, none},
      {"valid, invalid backup", kValid, kInvalidBackup, PrefsCheck::ok, kValid, kValid, none},
      {"empty, no backup", "", none, PrefsCheck::ok, "", none, none},
      {"empty, valid backup", "", kOther, PrefsCheck::restored, kOther, kOther, none},
      {"empty, invalid backup", "", kInvalidBackup, PrefsCheck::ok, "", kInvalidBackup, none},
      {"array, no backup", kArray, none, PrefsCheck::reset, none, none, kArray},
      {"array, valid backup", kArray, kOther, PrefsCheck::restored, kOther, kOther, none},
      {"array, invalid backup", kArray, kInvalidBackup, PrefsCheck::reset, none, kInvalidBackup, kArray},
      {"bad UTF-8, no backup", kBadUtf8, none, PrefsCheck::reset, none, none, kBadUtf8},
      {"bad UTF-8, valid backup", kBadUtf8, kOther, PrefsCheck::restored, kOther, kOther, none},
      {"truncated, no backup", kTruncated, none, PrefsCheck::reset, none, none, kTruncated},
      {"truncated, valid backup", kTruncated, kOther, PrefsCheck::restored, kOther, kOther, none},
      {"truncated, invalid backup", kTruncated, kInvalidBackup, PrefsCheck::reset, none,
       kInvalidBackup, kTruncated},
      {"nested member, no backup", kNested, none, PrefsCheck::reset, none, none, kNested},
      {"nested member, valid backup", kNested, kOther, PrefsCheck::restored, kOther, kOther, none},
      {"nested member, backup of the same", kNested, kNested, PrefsCheck::reset, none, kNested, kNested},
  };
  for (const auto& row : rows) {
    std::string dir = test_env::freshDir("guard");
    std::string file = dir + "/preferences.json";
    put(file, row.file);
    put(file + ".bak", row.backup);
    PrefsCheck result = checkPrefsFileIn(dir);
    EXPECT_STREQ(name(result), name(row.result)) << row.what;
    EXPECT_EQ(get(file), row.fileAfter) << row.what;
    EXPECT_EQ(get(file + ".bak"), row.backupAfter) << row.what;
    EXPECT_EQ(get(file + ".corrupt"), row.corruptAfter) << row.what;
    // Neither temporary name may be left behind, whichever branch the row took.
    EXPECT_FALSE(fs::exists(file + ".tmp")) << row.what;
    EXPECT_FALSE(fs::exists(file + ".bak.tmp")) << row.what;
    // A reset leaves no file: the next start has nothing to report.
    if (row.result == PrefsCheck::reset) {
      EXPECT_EQ(checkPrefsFileIn(dir), PrefsCheck::ok) << row.what;
    }
  }
}

// Tells a replacement by the inode: a new file renamed over .bak would bring its own number, even
// with the same contents.
TEST(PrefsGuard, AnIdenticalBackupIsNotRewritten) {
  std::string dir = test_env::freshDir("same");
  std::string file = dir + "/preferences.json";
  put(file, kValid);
  put(file + ".bak", kValid);
  struct stat before {}, after {};
  ASSERT_EQ(stat((file + ".bak").c_str(), &before), 0);
  EXPECT_EQ(checkPrefsFileIn(dir), PrefsCheck::ok);
  ASSERT_EQ(stat((file + ".bak").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(PrefsGuard, WrittenFilesAreOwnerOnlyAndOlderCorruptCopiesAreReplaced) {
  std::string dir = test_env::freshDir("modes");
  std::string file = dir + "/preferences.json";
  put(file, kValid);
  EXPECT_EQ(checkPrefsFileIn(dir), PrefsCheck::ok);
  // The mask keeps the nine read, write and execute bits, so this demands exactly 0600. The backup
  // is a copy of the preferences and holds the auth_token as well.
  EXPECT_EQ(fs::status(file + ".bak").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  put(file + ".corrupt", "older");
  // With kValid still in .bak the next check would restore it and never reach the .corrupt copy.
  fs::remove(file + ".bak");
  put(file, kTruncated);
  EXPECT_EQ(checkPrefsFileIn(dir), PrefsCheck::reset);
  EXPECT_EQ(get(file + ".corrupt"), kTruncated);
}

TEST(PrefsGuard, ValidityCheck) {
  // White space around the object and a leading byte-order mark are tolerated, and 100 nested
  // arrays are still accepted where kNested's 100,000 are not.
  for (const char* good : {"{}", " {\"a\":[1,{}]} ", "\xEF\xBB\xBF{}"}) EXPECT_TRUE(_isValid(good)) << good;
  EXPECT_FALSE(_isValid(kNested));
  EXPECT_TRUE(_isValid("{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}"));
  // A JSON value that is no object is refused, as is anything after the closing brace. In the last
  // text 0xC3 opens a two-byte sequence that the quote does not continue.
  for (const char* bad : {"", " ", "[]", "1", "\"{}\"", "null", "{", "{} {}", "{\"a\":\"\xC3\"}"}) {
    EXPECT_FALSE(_isValid(bad)) << bad;
  }
  // A valid object followed by zeros, as a power cut leaves a file.
  EXPECT_FALSE(_isValid(std::string("{\"a\":1}\0\0\0", 10)));
}

TEST(PrefsGuard, TheSupportDirectoryCheckAndDiscard) {
  auto dir = prefs::findSupportDir();
  ASSERT_TRUE(dir);
  std::string file = *dir + "/preferences.json";
  put(file, kArray);
  // A backup left in this shared directory would turn the expected reset into a restore.
  fs::remove(file + ".bak");
  EXPECT_EQ(async::blockOn(checkPrefsFile()), PrefsCheck::reset);
  put(file, kValid);
  // Discarding moves even a valid file aside, here over the kArray copy that the check has just
  // left in .corrupt.
  async::blockOn(discardPrefsFile());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(get(file + ".corrupt"), kValid);
  // Nothing to discard is no failure.
  async::blockOn(discardPrefsFile());
  fs::remove(file + ".corrupt");
  fs::remove(file + ".bak");
}

}  // namespace
}  // namespace client
