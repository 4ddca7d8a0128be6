// The fuzz corpus kept in the tree, replayed on every run: one test per fuzz target, fed every
// seed and regression input of every target (a parser must survive whatever another one's
// inputs look like). A crash names the target and the input before the process dies.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> keptInputs() {
  std::vector<fs::path> inputs;
  for (const auto& target : fs::directory_iterator(fs::path(CLIENT_SOURCE_DIR) / "fuzz")) {
    for (const char* kind : {"seeds", "regressions"}) {
      const fs::path dir = target.path() / kind;
      if (!fs::is_directory(dir)) continue;
      for (const auto& file : fs::directory_iterator(dir)) {
        if (file.is_regular_file()) inputs.push_back(file.path());
      }
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

std::string g_current;

void nameTheInput(int signal) {
  const std::string line = "\nfuzz replay: crashed on " + g_current + "\n";
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

class FuzzReplay : public testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplay, EveryKeptInputPassesWithoutACrash) {
  const auto inputs = keptInputs();
  ASSERT_FALSE(inputs.empty());
  std::signal(SIGABRT, nameTheInput);
  std::signal(SIGSEGV, nameTheInput);
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    g_current = std::string(GetParam().name) + " <- " + fs::relative(path, CLIENT_SOURCE_DIR).string();
    EXPECT_EQ(GetParam().entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << g_current;
  }
  std::signal(SIGABRT, SIG_DFL);
  std::signal(SIGSEGV, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(kFuzzTargets),
                         [](const testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.name); });

}  // namespace
