/*
 * Builds X.509 certificates and P-256 keys in memory with OpenSSL and hands them out as PEM text.
 * Both the shared fixture behind Get() and the on-demand factories fill in a CertSpec and pass it
 * to MakeCert, which sets the fields, adds the extensions and signs. The factories take their CA
 * as PEM, so they parse it back into OpenSSL objects first and keep no state between calls.
 * OpenSSL failures go through Check, which aborts the process, so callers receive finished
 * credentials and have no error result to handle.
 */
#include "tests/support/test_pki.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanel::testing {
namespace {

constexpr long kDay = 24 * 60 * 60;

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// The PKI is a precondition of every test that uses it: failing to build it
// is a broken environment, not a test failure.
void Check(bool ok, const char* what) {
  // Aborting, unlike an assertion, also works in helpers that return values and in release builds,
  // so the code after a Check may rely on its condition.
  if (!ok) {
    std::fprintf(stderr, "TestPki: %s failed\n", what);
    std::abort();
  }
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  Check(key != nullptr, "EVP_EC_gen");
  return key;
}

// Validity relative to now, in seconds.
struct Validity {
  // Negative values lie in the past: {-30 * kDay, -kDay} began thirty days ago and ended
  // yesterday.
  long not_before;
  long not_after;
};

// The specs below are filled by position, so a new member belongs at the end with a default. For
// the subject, subject_of wins over `subject`, which wins over common_name.
struct CertSpec {
  std::string common_name;
  Validity validity;
  bool is_ca;
  std::string subject_alt_name;  // empty for CAs
  // When not empty: the subject in place of O=Orvanel tests, CN=common_name;
  // and the issuer field in place of the signer's subject.
  std::vector<TestPki::NameEntry> subject = {};
  // Changes only the name written in the issuer field; the signing key and the authority key id
  // still come from the signer passed to MakeCert.
  std::vector<TestPki::NameEntry> issuer = {};
  // When set: the subject of this certificate, as it encodes it.
  X509* subject_of = nullptr;
  // When set: notBefore at this moment instead of validity.not_before.
  std::optional<std::time_t> issued_at = {};
};

void SetName(X509_NAME* name, const std::vector<TestPki::NameEntry>& entries) {
  for (const TestPki::NameEntry& e : entries) {
    // The -1 and 0 append each entry as a component of its own, so the order of `entries` is the
    // order in the encoded name. An MBSTRING_ASC type lets OpenSSL pick the string type, while a
    // V_ASN1_* type is written as given.
    Check(X509_NAME_add_entry_by_txt(name, e.field.c_str(), e.type,
                                     reinterpret_cast<const unsigned char*>(e.value.data()),
                                     static_cast<int>(e.value.size()), -1, 0) == 1,
          "X509_NAME_add_entry_by_txt");
  }
}

void AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
  Check(ext != nullptr, "X509V3_EXT_conf_nid");
  Check(X509_add_ext(cert, ext, -1) == 1, "X509_add_ext");
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// Signs a certificate for `key`; a null issuer makes it self-signed.
CertPtr MakeCert(const CertSpec& spec, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
  CertPtr cert(X509_new(), &X509_free);
  Check(cert != nullptr, "X509_new");
  Check(X509_set_version(cert.get(), X509_VERSION_3) == 1, "X509_set_version");

  // Random positive 127-bit serials keep certificates of different runs apart.
  unsigned char serial_bytes[16];
  Check(RAND_bytes(serial_bytes, sizeof serial_bytes) == 1, "RAND_bytes");
  // Clearing the top bit (0xff becomes 0x7f) keeps DER from adding a leading zero byte to mark the
  // number as positive.
  serial_bytes[0] &= 0x7f;
  BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
  // The number is written into the certificate's own serial object, so only the BIGNUM needs
  // freeing.
  Check(
      serial != nullptr && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get())) != nullptr,
      "serial");
  BN_free(serial);

  Check(spec.issued_at
            ? ASN1_TIME_set(X509_getm_notBefore(cert.get()), *spec.issued_at) != nullptr
            : X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.validity.not_before) != nullptr,
        "notBefore");
  // Counts from now even when issued_at is set: a leaf issued 100 days ago with 365 * kDay here
  // spans 465 days.
  Check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.validity.not_after) != nullptr,
        "notAfter");

  // Points into the certificate, so SetName edits the subject in place. X509_set_subject_name
  // replaces that object, which is why the first branch must not use `name` afterwards.
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (spec.subject_of != nullptr) {
    Check(X509_set_subject_name(cert.get(), X509_get_subject_name(spec.subject_of)) == 1,
          "subject name");
  } else if (spec.subject.empty()) {
    SetName(name, {{"O", "Orvanel tests", MBSTRING_ASC}, {"CN", spec.common_name, MBSTRING_ASC}});
  } else {
    SetName(name, spec.subject);
  }
  // A self-signed certificate is its own signer, so its subject has to be complete before it is
  // copied into the issuer field.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  if (spec.issuer.empty()) {
    Check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer name");
  } else {
    SetName(X509_get_issuer_name(cert.get()), spec.issuer);
  }
  // Must come before the extensions, because the "hash" key identifier is computed from the public
  // key stored here.
  Check(X509_set_pubkey(cert.get(), key) == 1, "X509_set_pubkey");

  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, signer, cert.get(), nullptr, nullptr, 0);
  // The subject key id first: the authority key id of a self-signed
  // certificate is taken from it.
  AddExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
  // Copies the signer's subject key identifier; "always" makes a signer without one an error
  // instead of leaving the field out.
  AddExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
  if (spec.is_ca) {
    AddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
  } else {
    AddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), &ctx, NID_subject_alt_name, spec.subject_alt_name);
  }

  // Comes last because the signature covers every field and extension set above.
  Check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0,
        "X509_sign");
  return cert;
}

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The PEM text that `write` (named `what`) puts into a memory BIO.
template <typename Write>
std::string WritePem(Write write, const char* what) {
  const BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
  Check(bio != nullptr && write(bio.get()) == 1, what);
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so the text is copied out before `bio` is destroyed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// The first object that OpenSSL's PEM reader `read` (named `what`) finds in
// `pem`; the caller owns it.
template <typename Object>
Object* ReadPem(const std::string& pem, Object* (*read)(BIO*, Object**, pem_password_cb*, void*),
                const char* what) {
  // The BIO reads straight from `pem` without copying it, so the string must outlive the read.
  const BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  Object* object = bio != nullptr ? read(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  Check(object != nullptr, what);
  return object;
}

std::string ToPem(X509* cert) {
  return WritePem([cert](BIO* bio) { return PEM_write_bio_X509(bio, cert); }, "PEM_write_bio_X509");
}

std::string ToPem(EVP_PKEY* key) {
  return WritePem(
      [key](BIO* bio) {
        // The null cipher leaves the key unencrypted, so KeyFromPem needs no pass phrase.
        return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
      },
      "PEM_write_bio_PrivateKey");
}

CertPtr FromPem(const std::string& pem) {
  return CertPtr(ReadPem(pem, &PEM_read_bio_X509, "PEM_read_bio_X509"), &X509_free);
}

KeyPtr KeyFromPem(const std::string& pem) {
  return KeyPtr(ReadPem(pem, &PEM_read_bio_PrivateKey, "PEM_read_bio_PrivateKey"), &EVP_PKEY_free);
}

// Makes the certificates that take `key` write its point in `form`.
void SetPointForm(EVP_PKEY* key, TestPki::PointForm form) {
  // Call this before MakeCert, which encodes the key. The subject key identifier hashes the
  // encoded point, so the two forms of one key get different identifiers.
  const char* name = form == TestPki::PointForm::kCompressed ? "compressed" : "uncompressed";
  Check(EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, name) == 1,
        "EVP_PKEY_set_utf8_string_param");
}

}  // namespace

// Pass at least one entry: an empty list selects MakeCert's default name, here with an empty
// common name.
TestPki::Credentials TestPki::MakeCa(const std::vector<NameEntry>& subject) {
  KeyPtr key = NewKey();
  CertPtr cert =
      MakeCert({"", {-kDay, 3650 * kDay}, true, "", subject}, key.get(), nullptr, nullptr);
  return {ToPem(cert.get()), ToPem(key.get())};
}

TestPki::Credentials TestPki::MakeLeaf(const Credentials& ca,
                                       const std::vector<NameEntry>& issuer) {
  CertPtr ca_cert = FromPem(ca.cert_pem);
  KeyPtr ca_key = KeyFromPem(ca.key_pem);
  KeyPtr key = NewKey();
  CertPtr cert =
      MakeCert({"localhost", {-kDay, 365 * kDay}, false, "DNS:localhost,IP:127.0.0.1", {}, issuer},
               key.get(), ca_cert.get(), ca_key.get());
  return {ToPem(cert.get()), ToPem(key.get())};
}

TestPki::Credentials TestPki::MakeLeafIssuedAt(const Credentials& ca, std::int64_t not_before) {
  CertPtr ca_cert = FromPem(ca.cert_pem);
  KeyPtr ca_key = KeyFromPem(ca.key_pem);
  KeyPtr key = NewKey();
  // The 0 is not used, since issued_at replaces it.
  CertSpec spec{"localhost", {0, 365 * kDay}, false, "DNS:localhost,IP:127.0.0.1"};
  spec.issued_at = static_cast<std::time_t>(not_before);
  CertPtr cert = MakeCert(spec, key.get(), ca_cert.get(), ca_key.get());
  return {ToPem(cert.get()), ToPem(key.get())};
}

TestPki::Credentials TestPki::Renew(const Credentials& ca, PointForm form) {
  CertPtr ca_cert = FromPem(ca.cert_pem);
  KeyPtr key = KeyFromPem(ca.key_pem);
  SetPointForm(key.get(), form);
  CertSpec spec{"", {-kDay, 3650 * kDay}, true, ""};
  // Borrowed, so ca_cert must live until MakeCert returns. Copying the name as encoded keeps its
  // string types, which rebuilding it from text could change.
  spec.subject_of = ca_cert.get();
  CertPtr cert = MakeCert(spec, key.get(), nullptr, nullptr);
  return {ToPem(cert.get()), ca.key_pem};
}

TestPki::Credentials TestPki::CrossSign(const Credentials& ca, const Credentials& signer,
                                        PointForm form) {
  CertPtr ca_cert = FromPem(ca.cert_pem);
  KeyPtr key = KeyFromPem(ca.key_pem);
  SetPointForm(key.get(), form);
  CertPtr signer_cert = FromPem(signer.cert_pem);
  KeyPtr signer_key = KeyFromPem(signer.key_pem);
  CertSpec spec{"", {-kDay, 3650 * kDay}, true, ""};
  spec.subject_of = ca_cert.get();
  // The certified key is the CA's own, while the signature, issuer name and authority key id come
  // from `signer`.
  CertPtr cert = MakeCert(spec, key.get(), signer_cert.get(), signer_key.get());
  return {ToPem(cert.get()), ca.key_pem};
}

const TestPki& TestPki::Get() {
  // Initialisation of a local static runs once even under concurrent first calls. The object is
  // never deleted, so references stay valid during static destruction.
  static const TestPki* const pki = new TestPki();
  return *pki;
}

TestPki::TestPki() {
  // The CAs' validity covers the expired leaf's too, so that the only fault
  // of kExpired is its own end date.
  const Validity ca_validity{-60 * kDay, 3650 * kDay};
  const Validity current{-kDay, 365 * kDay};
  const Validity expired{-30 * kDay, -kDay};
  const std::string local_names = "DNS:localhost,IP:127.0.0.1";

  KeyPtr ca_key = NewKey();
  CertPtr ca =
      MakeCert({"Orvanel Test Root CA", ca_validity, true, ""}, ca_key.get(), nullptr, nullptr);
  KeyPtr other_key = NewKey();
  CertPtr other =
      MakeCert({"Orvanel Unrelated CA", ca_validity, true, ""}, other_key.get(), nullptr, nullptr);
  ca_pem = ToPem(ca.get());
  other_ca_pem = ToPem(other.get());

  const struct {
    Leaf leaf;
    CertSpec spec;
    X509* issuer;
    EVP_PKEY* issuer_key;
  } kLeaves[] = {
      {Leaf::kGood, {"localhost", current, false, local_names}, ca.get(), ca_key.get()},
      {Leaf::kOtherCa, {"localhost", current, false, local_names}, other.get(), other_key.get()},
      {Leaf::kExpired, {"localhost", expired, false, local_names}, ca.get(), ca_key.get()},
      {Leaf::kWrongHost,
       {"wrong.example", current, false, "DNS:wrong.example"},
       ca.get(),
       ca_key.get()},
  };
  for (const auto& l : kLeaves) {
    KeyPtr key = NewKey();
    CertPtr cert = MakeCert(l.spec, key.get(), l.issuer, l.issuer_key);
    // Indexed by enumerator value, not table position. A new Leaf needs a row above and a larger
    // leaves_ array, as leaf() does no range check.
    leaves_[static_cast<int>(l.leaf)] = {ToPem(cert.get()), ToPem(key.get())};
  }
}

}  // namespace orvanel::testing
