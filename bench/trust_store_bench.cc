// The cost of the trust store that the first TLS exchange pays: building the
// X509_STORE from the whole compiled-in bundle, every certificate decoded
// and parsed by OpenSSL.  (Making the store object decodes nothing, so a run
// that never connects pays none of it.)
#include <benchmark/benchmark.h>

#include "client/service_data.h"
#include "client/trust_store.h"

namespace {

void BM_BuildStore(benchmark::State& state) {
  for (auto _ : state) {
    orvanel::TrustStore store(orvanel::RootBundle());
    benchmark::DoNotOptimize(store.store());
  }
}
BENCHMARK(BM_BuildStore)->Unit(benchmark::kMillisecond);

}  // namespace
