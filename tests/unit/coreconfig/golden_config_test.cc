// The whole document for two small inputs, reviewed by hand once and kept as fixtures; both
// must pass the stand-in core's check. Set CLIENT_UPDATE_GOLDENS=1 to rewrite them after a
// deliberate change (and review the diff). A third fixture holds the text written for the
// awkward inputs, which the core would reject: it pins the bytes, escapes and replacements
// included.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "client/services/singbox/singbox_config_builder.h"
#include "tests/unit/coreconfig/config_inputs.h"
#include "tools/stand-in-core/config_check.h"

namespace {

std::string fixturePath(const std::string& name) {
  return std::string(CLIENT_SOURCE_DIR) + "/tests/fixtures/coreconfig/" + name;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void expectFixture(const std::string& name, const std::string& actual) {
  const std::string path = fixturePath(name);
  if (const char* update = std::getenv("CLIENT_UPDATE_GOLDENS"); update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual << "\n";
  }
  EXPECT_EQ(readFile(path), actual + "\n") << "golden " << name << " differs";
}

void expectGolden(const std::string& name, const std::string& actual) {
  expectFixture(name, actual);
  EXPECT_EQ(standin::ConfigCheck::checkText(actual, fixturePath(name)), std::nullopt);
}

}  // namespace

TEST(GoldenConfig, TunOff) {
  auto inputs = coreconfig_test::sampleInputs();
  inputs.tun = false;
  expectGolden("tun_off.json", client::SingboxConfigBuilder::buildConfigForNodes(inputs));
}

TEST(GoldenConfig, TunOn) {
  auto inputs = coreconfig_test::sampleInputs();
  inputs.tun = true;
  inputs.allowLan = true;
  inputs.cacheFilePath = "/run/user/1000/core/cache.db";
  expectGolden("tun_on.json", client::SingboxConfigBuilder::buildConfigForNodes(inputs));
}

TEST(GoldenConfig, AwkwardTextsAndNumbers) {
  expectFixture("awkward.json", client::SingboxConfigBuilder::buildConfigForNodes(coreconfig_test::awkwardInputs()));
}
