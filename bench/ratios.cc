// bench/ratios runs this with repetitions and random interleaving and prints the ratios; run
// alone it is an ordinary benchmark program (the logger prints a line per parse to standard
// output, so send the table to a file with --benchmark_out).
#include "ratio_rows.h"

namespace {

using namespace bench::rows;

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(SubscriptionBaseline)->Apply(sizes);
BENCHMARK(SubscriptionParse)->Apply(sizes);
BENCHMARK(SubscriptionParseTagsFingerprint)->Apply(sizes);
BENCHMARK(ConfigBaseline)->Apply(sizes);
BENCHMARK(ConfigBuild)->Apply(sizes);

}  // namespace
