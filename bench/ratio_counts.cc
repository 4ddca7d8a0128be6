// The rows of bench_ratios at 10,000 nodes, each run a fixed number of times: bench/ratios
// --callgrind counts their instructions, which a loaded machine does not blur.
#include "ratio_rows.h"

namespace {

using namespace bench::rows;

constexpr int kCountedIterations = 3;

void counted(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Iterations(kCountedIterations)->Unit(benchmark::kMillisecond);
}

BENCHMARK(SubscriptionBaseline)->Apply(counted);
BENCHMARK(SubscriptionParse)->Apply(counted);
BENCHMARK(SubscriptionParseTagsFingerprint)->Apply(counted);
BENCHMARK(ConfigBaseline)->Apply(counted);
BENCHMARK(ConfigBuild)->Apply(counted);

}  // namespace
