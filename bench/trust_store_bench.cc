// Start-up cost of the trust store: the scan that every run pays, against
// parsing every certificate at once.
#include <benchmark/benchmark.h>

#include "client/service_data.h"
#include "client/trust_store.h"

namespace {

void BM_ScanBundle(benchmark::State& state) {
  for (auto _ : state) {
    orvanel::TrustStore store(orvanel::RootBundle());
    benchmark::DoNotOptimize(store.candidate_count());
  }
}
BENCHMARK(BM_ScanBundle)->Unit(benchmark::kMillisecond);

void BM_ScanAndParseEveryCertificate(benchmark::State& state) {
  for (auto _ : state) {
    orvanel::TrustStore store(orvanel::RootBundle());
    benchmark::DoNotOptimize(store.ParseAll());
  }
}
BENCHMARK(BM_ScanAndParseEveryCertificate)->Unit(benchmark::kMillisecond);

}  // namespace
