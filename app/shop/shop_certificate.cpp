/*
 * Makes a fresh P-256 key and a certificate signed with that same key, and returns both as PEM
 * text in memory; nothing is written to disk here. OpenSSL objects sit in owning pointers, so a
 * step that fails can throw from anywhere without leaking. Failures go through one function that
 * turns the library's error queue into the message.
 */
#include "app/shop/shop_certificate.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "db/error.h"

namespace kr::shop {

namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Ext = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// Takes the oldest queued error, usually the root cause, and drops the rest so that they cannot
// colour a later report. The step's name is shown only when the queue is empty.
[[noreturn]] void could_not(const char* step) {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  char buf[256] = {};
  if (e) ERR_error_string_n(e, buf, sizeof buf);
  fail(std::string("The shop's certificate could not be made: ") + (e ? buf : step));
}

// Fits only functions that return exactly 1 on success. X509_sign returns the signature's size, so
// it is tested on its own.
void check(int ok, const char* step) {
  if (ok != 1) could_not(step);
}

// PEM as the library writes it (64-character lines), with CR LF line ends.
std::string crlf_pem(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out;
  for (long i = 0; i < n; ++i) {
    // Only a bare line feed gains a carriage return; an existing CR LF pair passes unchanged.
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) out += '\r';
    out += data[i];
  }
  return out;
}

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject, as it signs itself. The "hash" key identifier is
  // computed from the subject's public key, so the key must be set before this runs.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext) could_not("extension");
  // X509_add_ext stores a copy, so the extension is still freed here.
  check(X509_add_ext(cert, ext.get(), -1), "extension");
}

}  // namespace

ShopCertificate make_shop_certificate() {
  // Errors left by earlier work on this thread would otherwise be reported as this run's cause.
  ERR_clear_error();
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) could_not("key");

  Cert cert(X509_new());
  if (!cert) could_not("certificate");
  check(X509_set_version(cert.get(), X509_VERSION_3), "version");
  // A random positive serial of 127 bits.
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial), "serial");
  // The bytes are read big-endian, so the top bit of the first one is the number's highest: 0x9C
  // becomes 0x1C.
  serial[0] &= 0x7f;
  std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> bn(BN_bin2bn(serial, sizeof serial, nullptr));
  if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()))) could_not("serial");

  // This pointer belongs to the certificate and must not be freed. The issuer is copied from it
  // below, so the CN has to be added first.
  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("Kavrelo shop database"), -1, -1, 0),
        "subject");
  check(X509_set_issuer_name(cert.get(), name), "issuer");
  check(ASN1_TIME_set_string_X509(X509_getm_notBefore(cert.get()), "20250101000000Z"), "validity");
  check(ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), "20991231000000Z"), "validity");
  check(X509_set_pubkey(cert.get(), key.get()), "public key");
  // The name is spelled out here and must stay equal to kShopServerName.
  add_extension(cert.get(), NID_subject_alt_name, "DNS:kr-shop");
  add_extension(cert.get(), NID_subject_key_identifier, "hash");
  // The signature covers the fields and extensions set above, so nothing may change in the
  // certificate after it.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) could_not("signature");

  Bio cert_bio(BIO_new(BIO_s_mem()));
  Bio key_bio(BIO_new(BIO_s_mem()));
  if (!cert_bio || !key_bio) could_not("memory");
  check(PEM_write_bio_X509(cert_bio.get(), cert.get()), "PEM");
  // PKCS #8 ("BEGIN PRIVATE KEY"), not the curve's own form.
  check(PEM_write_bio_PKCS8PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr), "PEM");
  return ShopCertificate{crlf_pem(cert_bio.get()), crlf_pem(key_bio.get())};
}

}  // namespace kr::shop
