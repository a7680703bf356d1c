// The start-up that orvanel's trust store avoids, since it decodes a root
// only when an exchange's chain names it: every certificate of the
// compiled-in root bundle is parsed at once (PEM to DER to X509, public
// key included) and added to an OpenSSL store, then the six lines of the
// author screen are printed.  Linked with the same libraries as orvanel, so
// that next to bare_print the difference is the eager parse alone.
//
//   eager_store      prints the six lines
//   eager_store -n   prints how many certificates went into the store instead
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/author.h"
#include "client/compiled_roots.h"

namespace {

// Reads every PEM certificate of the bundle into the store; returns how many
// the store took.
int LoadEagerly(X509_STORE* store, std::string_view bundle) {
  BIO* in = BIO_new_mem_buf(bundle.data(), static_cast<int>(bundle.size()));
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
    // The public key is decoded as X509_STORE_load_file would have it
    // decoded when verifying; this is what makes each certificate costly.
    if (X509_get0_pubkey(cert) != nullptr && X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  BIO_free(in);
  return added;
}

}  // namespace

int main(int argc, char** argv) {
  X509_STORE* store = X509_STORE_new();
  const int added = LoadEagerly(store, orvanel::CompiledRootBundle());
  if (argc > 1 && std::strcmp(argv[1], "-n") == 0) {
    std::printf("%d\n", added);
  } else {
    orvanel::text::StandardOutput out;
    orvanel::AuthorInformation(out);
  }
  X509_STORE_free(store);
  return 0;
}
