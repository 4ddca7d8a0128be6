/*
 * Points CLIENT_ASSETS_DIR at a throwaway bundle and checks that reads return exact bytes, and
 * nullopt for names that are missing or not allowed. A file beside the bundle and a symlink to it
 * from inside give an escaping name something real to find. The variable gets its earlier text
 * back after each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <glib.h>

#include "platform/assets/assets.h"
#include "support/env/test_env.h"

namespace {

class Assets : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = g_getenv("CLIENT_ASSETS_DIR");
    // Copied, because the pointer from g_getenv may not survive the g_setenv below.
    _old = old ? old : "";
    const std::string base = test_env::freshDir("bundle");
    dir = base + "/assets";
    std::filesystem::create_directories(dir + "/translations");
    std::ofstream(dir + "/translations/en.json", std::ios::binary) << "{\"home.connected\":\"Connected\"}";
    // The length is given because the bytes include a NUL. The literal is split so that the E is
    // not read as part of the hex escape.
    std::ofstream(dir + "/core", std::ios::binary) << std::string("\x7f" "ELF\0\x01", 6);
    std::ofstream(base + "/secret.txt") << "outside";
    symlink((base + "/secret.txt").c_str(), (dir + "/escape").c_str());
    g_setenv("CLIENT_ASSETS_DIR", dir.c_str(), TRUE);
  }
  void TearDown() override { g_setenv("CLIENT_ASSETS_DIR", _old.c_str(), TRUE); }

  std::string dir;

 private:
  std::string _old;
};

TEST_F(Assets, ReadsWholeAssetsAsBytes) {
  EXPECT_EQ(assets::assetsDir(), dir);
  EXPECT_EQ(assets::read("translations/en.json"), "{\"home.connected\":\"Connected\"}");
  EXPECT_EQ(assets::read("assets/translations/en.json"), "{\"home.connected\":\"Connected\"}");
  EXPECT_EQ(assets::read("core"), std::string("\x7f" "ELF\0\x01", 6));
  EXPECT_EQ(assets::read("translations/xx.json"), std::nullopt);
}

TEST_F(Assets, NamesThatLeaveTheBundleAreRefused) {
  // "escape" looks harmless as text and only leads outside once its link is followed;
  // "translations" is a directory, not a file.
  for (const char* name : {"", "/etc/passwd", "../secret.txt", "translations/../../secret.txt", "translations/",
                           "translations//en.json", "./core", "escape", "translations"}) {
    EXPECT_EQ(assets::read(name), std::nullopt) << name;
  }
}

}  // namespace
