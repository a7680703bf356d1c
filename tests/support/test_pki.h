// A throw-away public key infrastructure for tests that talk TLS on loopback.
//
// TestPki::Get() builds, once per test process and entirely in memory, a test
// root CA, an unrelated second CA and four server certificates that differ in
// exactly one respect each, so a test can provoke one verification failure at
// a time:
//   kGood       names localhost and 127.0.0.1, signed by the test CA, valid now;
//   kOtherCa    the same names, signed by the other CA;
//   kExpired    the same names, signed by the test CA, expired yesterday;
//   kWrongHost  names only wrong.example, signed by the test CA.
// Keys are EC P-256.  The CAs carry basicConstraints CA:TRUE and keyCertSign,
// the leaves serverAuth and a subjectAltName, and every certificate carries
// key identifiers, so a stock OpenSSL verifier accepts kGood against ca_pem.
// Nothing is read from or written to disk.
//
// MakeCa and MakeLeaf make further certificates on demand, with names written
// in chosen string types, for tests of how the trust store finds issuers;
// Renew and CrossSign give a CA another certificate for the same subject and
// key, and MakeLeafIssuedAt a leaf with a chosen notBefore, for tests of the
// server distrust dates.
//
// Thread safety: Get() may be called from any thread; the result is immutable.
#ifndef ORVANEL_TESTS_SUPPORT_TEST_PKI_H_
#define ORVANEL_TESTS_SUPPORT_TEST_PKI_H_

#include <cstdint>
#include <string>
#include <vector>

namespace orvanel::testing {

class TestPki {
 public:
  enum class Leaf { kGood, kOtherCa, kExpired, kWrongHost };

  // A server certificate and its private key, both PEM.
  struct Credentials {
    std::string cert_pem;
    std::string key_pem;
  };

  static const TestPki& Get();

  // One attribute of a distinguished name: its short name ("O", "CN"), its
  // text, and the ASN.1 string type it is written in (V_ASN1_UTF8STRING,
  // V_ASN1_PRINTABLESTRING, ...).
  struct NameEntry {
    std::string field;
    std::string value;
    int type;
  };

  // A self-signed CA named `subject`, valid now, with a key of its own.
  static Credentials MakeCa(const std::vector<NameEntry>& subject);
  // A leaf for localhost and 127.0.0.1 signed by `ca`, valid now.  Its issuer
  // field is `issuer` when given, else the CA's subject as the CA encodes it.
  static Credentials MakeLeaf(const Credentials& ca, const std::vector<NameEntry>& issuer = {});
  // A leaf as MakeLeaf makes it, its notBefore at `not_before` (seconds since
  // the epoch).
  static Credentials MakeLeafIssuedAt(const Credentials& ca, std::int64_t not_before);
  // How a certificate writes its EC public key: the point uncompressed, as
  // every other certificate here does, or compressed.  One key either way,
  // in two encodings.
  enum class PointForm { kUncompressed, kCompressed };

  // A CA certificate with the subject and key of `ca` (the key PEM is the
  // same), valid now and with a serial of its own, its key written in
  // `form`: Renew signs it with that key (a renewed root), CrossSign with
  // `signer`'s key, naming `signer` as issuer (a cross-signed intermediate).
  static Credentials Renew(const Credentials& ca, PointForm form = PointForm::kUncompressed);
  static Credentials CrossSign(const Credentials& ca, const Credentials& signer,
                               PointForm form = PointForm::kUncompressed);

  const Credentials& leaf(Leaf which) const { return leaves_[static_cast<int>(which)]; }

  std::string ca_pem;        // the test root CA
  std::string other_ca_pem;  // a CA that signed only kOtherCa

 private:
  TestPki();
  Credentials leaves_[4];
};

}  // namespace orvanel::testing

#endif  // ORVANEL_TESTS_SUPPORT_TEST_PKI_H_
