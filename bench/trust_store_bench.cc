// The trust store's costs at the first TLS exchange.  A fetch pays for the
// roots its chain names: OpenSSL asks for the issuer of a certificate, and
// the store hashes the name, finds its entries in the compiled-in index and
// decodes those (BM_LookupOneRoot, for a root of the compiled-in bundle).
// Decoding every root (BM_DecodeEveryRoot) is what the store would pay
// without the index: what indexing a bundle at run time costs, and what the
// first exchange paid when the store was built from the whole bundle.
// (Making the store object decodes nothing, so a run that never connects
// pays none of either.)
#include <benchmark/benchmark.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "client/root_index.h"
#include "client/service_data.h"
#include "client/trust_store.h"

namespace {

void BM_LookupOneRoot(benchmark::State& state) {
  // A root of the bundle, self-signed: its issuer is its own subject.
  const std::optional<orvanel::DecodedRoot> root =
      orvanel::DecodeRoot(orvanel::RootBundle(), orvanel::RootIndex()[0]);
  if (!root) {
    state.SkipWithError("the compiled-in index names no root");
    return;
  }
  for (auto _ : state) {
    orvanel::TrustStore store({{orvanel::RootBundle(), orvanel::RootIndex()}});
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509* issuer = nullptr;
    if (X509_STORE_CTX_init(ctx, store.store(), root->cert.get(), nullptr) != 1 ||
        X509_STORE_CTX_get1_issuer(&issuer, ctx, root->cert.get()) != 1) {
      state.SkipWithError("the root was not found");
    }
    X509_free(issuer);
    X509_STORE_CTX_free(ctx);
  }
}
BENCHMARK(BM_LookupOneRoot)->Unit(benchmark::kMicrosecond);

void BM_DecodeEveryRoot(benchmark::State& state) {
  for (auto _ : state) {
    orvanel::TrustStore store(orvanel::RootBundle());
    benchmark::DoNotOptimize(store.root_count());
  }
}
BENCHMARK(BM_DecodeEveryRoot)->Unit(benchmark::kMillisecond);

}  // namespace
