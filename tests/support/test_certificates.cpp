#include "support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace launcher::testing {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// `what` names the failed step: a fixed label, or the extension's config text when an extension
// cannot be built.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("making the test certificates failed: ") + what);
}

// Returns an owned EC key on the P-256 curve; a null result throws instead of reaching later
// OpenSSL calls.
Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  return key;
}

// Builds the extension from OpenSSL's config-string syntax. Issuer and subject are set in the
// context so "hash" and "keyid:always" can be derived from their keys. It is appended at the end
// (-1); the certificate keeps its own copy, so this one is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, value);
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `common_name`, signed by issuer_key (self-signed
// when issuer is null), valid from an hour ago for two days.
Cert new_certificate(EVP_PKEY* key, const char* common_name, long serial, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  // Version value 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Backdating notBefore by 3600 seconds makes the certificate valid immediately even with a
  // slight clock difference.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Launcher tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // With no issuer, the certificate signs itself, so its issuer name equals its own subject.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

  // The CA gets a subject key identifier before it signs anything, so the server's "keyid:always"
  // authority key identifier has something to copy.
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signing must come after every field and extension; any later change would invalidate the
  // signature.
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "signature");
  return cert;
}

// `write` must return 1 on success, as the PEM_write_* calls do. The file is closed before either
// failure throws.
void write_pem(const std::filesystem::path& path, auto write) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  check(file != nullptr, "file");
  const bool written = write(file) == 1;
  check(std::fclose(file) == 0 && written, "file");
}

// `dir` is declared first, so it is built before the files are written and destroyed after them.
struct Made {
  TempDir dir;
  TestCertificates files;

  Made() {
    Key ca_key = new_key();
    Cert ca = new_certificate(ca_key.get(), "Launcher Test CA", 1, nullptr, ca_key.get());
    Key server_key = new_key();
    // The server certificate carries serial 2, distinct from the CA's serial 1, and is signed with
    // the CA's key.
    Cert server = new_certificate(server_key.get(), "127.0.0.1", 2, ca.get(), ca_key.get());

    files.ca_file = dir.path() / "ca.pem";
    files.cert_file = dir.path() / "server.pem";
    files.key_file = dir.path() / "server.key";
    write_pem(files.ca_file, [&](std::FILE* f) { return PEM_write_X509(f, ca.get()); });
    write_pem(files.cert_file, [&](std::FILE* f) { return PEM_write_X509(f, server.get()); });
    write_pem(files.key_file, [&](std::FILE* f) {
      return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
  }
};

}  // namespace

// Initialisation of the static is thread-safe and runs on the first call. If it throws, the
// exception reaches the caller and the next call tries again.
const TestCertificates& test_certificates() {
  static const Made made;
  return made.files;
}

}  // namespace launcher::testing
