// Start-up cost of the trust store: what every run pays (making the store
// object, which decodes nothing), against building the X509_STORE from the
// whole bundle, which the first TLS exchange pays.  The names are the ones
// tools/benchmarks/report.py reads.
#include <benchmark/benchmark.h>

#include "client/service_data.h"
#include "client/trust_store.h"

namespace {

void BM_ScanBundle(benchmark::State& state) {
  for (auto _ : state) {
    orvanel::TrustStore store(orvanel::RootBundle());
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK(BM_ScanBundle)->Unit(benchmark::kMillisecond);

void BM_ScanAndParseEveryCertificate(benchmark::State& state) {
  for (auto _ : state) {
    orvanel::TrustStore store(orvanel::RootBundle());
    benchmark::DoNotOptimize(store.store());
  }
}
BENCHMARK(BM_ScanAndParseEveryCertificate)->Unit(benchmark::kMillisecond);

}  // namespace
