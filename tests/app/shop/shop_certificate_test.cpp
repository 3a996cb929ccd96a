// The host's certificate and key as hosting makes them, and the shop's
// database password.
#include "app/shop/shop_certificate.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <memory>

#include "app/shop/link_state.h"
#include "app/shop/shop_host.h"
#include "db/error.h"
#include "db/open/connect_postgres.h"

namespace kr::test {
namespace {

std::string text_of(const ASN1_TIME* t) {
  BIO* b = BIO_new(BIO_s_mem());
  ASN1_TIME_print_ex(b, t, ASN1_DTFLGS_ISO8601);
  char* data = nullptr;
  const long n = BIO_get_mem_data(b, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(b);
  return out;
}

TEST(ShopCertificate, SelfSignedForKrShopOnAP256Key) {
  const shop::ShopCertificate made = shop::make_shop_certificate();
  BIO* b = BIO_new_mem_buf(made.certificate_pem.data(), static_cast<int>(made.certificate_pem.size()));
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(b, nullptr, nullptr, nullptr), &X509_free);
  BIO_free(b);
  ASSERT_TRUE(cert);

  const X509_NAME* subject = X509_get_subject_name(cert.get());
  ASSERT_EQ(X509_NAME_entry_count(subject), 1);
  char cn[64] = {};
  X509_NAME_get_text_by_NID(const_cast<X509_NAME*>(subject), NID_commonName, cn, sizeof cn);
  EXPECT_STREQ(cn, "Kavrelo shop database");
  EXPECT_EQ(X509_NAME_cmp(subject, X509_get_issuer_name(cert.get())), 0);

  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
  ASSERT_TRUE(names);
  ASSERT_EQ(sk_GENERAL_NAME_num(names), 1);
  const GENERAL_NAME* only = sk_GENERAL_NAME_value(names, 0);
  ASSERT_EQ(only->type, GEN_DNS);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(only->d.dNSName)),
                        static_cast<std::size_t>(ASN1_STRING_length(only->d.dNSName))),
            "kr-shop");
  GENERAL_NAMES_free(names);

  EXPECT_EQ(text_of(X509_get0_notBefore(cert.get())), "2025-01-01 00:00:00Z");
  EXPECT_EQ(text_of(X509_get0_notAfter(cert.get())), "2099-12-31 00:00:00Z");
  EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_ecdsa_with_SHA256);
  EVP_PKEY* pub = X509_get0_pubkey(cert.get());
  char group[32] = {};
  EVP_PKEY_get_group_name(pub, group, sizeof group, nullptr);
  EXPECT_STREQ(group, "prime256v1");
  EXPECT_EQ(X509_verify(cert.get(), pub), 1);

  // The key is PKCS #8 and belongs to the certificate.
  ASSERT_TRUE(made.key_pem.starts_with("-----BEGIN PRIVATE KEY-----\r\n")) << made.key_pem;
  BIO* kb = BIO_new_mem_buf(made.key_pem.data(), static_cast<int>(made.key_pem.size()));
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr),
                                                          &EVP_PKEY_free);
  BIO_free(kb);
  ASSERT_TRUE(key);
  EXPECT_EQ(EVP_PKEY_eq(key.get(), pub), 1);

  // PEM of 64-character lines, each ending in CR LF.
  for (const std::string* pem : {&made.certificate_pem, &made.key_pem}) {
    std::size_t start = 0;
    while (start < pem->size()) {
      const auto end = pem->find("\r\n", start);
      ASSERT_NE(end, std::string::npos) << *pem;
      EXPECT_LE(end - start, 64u);
      EXPECT_EQ(pem->substr(start, end - start).find('\n'), std::string::npos);
      start = end + 2;
    }
  }
  EXPECT_NE(shop::make_shop_certificate().certificate_pem, made.certificate_pem);
}

TEST(ShopCertificate, PinnedForTheShopsConnectionsAndClearedWithNothing) {
  const std::string pem = shop::make_shop_certificate().certificate_pem;
  shop::read_shop_certificate(pem);
  EXPECT_EQ(db::shop_certificate(), pem);
  // A text that is no certificate leaves the pin as it was.
  try {
    shop::read_shop_certificate(std::string("not a certificate"));
    ADD_FAILURE() << "a text that is no certificate was pinned";
  } catch (const Error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("The shop's certificate cannot be read: ")) << e.what();
  }
  EXPECT_EQ(db::shop_certificate(), pem);
  shop::read_shop_certificate(std::nullopt);
  EXPECT_FALSE(db::shop_certificate());
}

TEST(ShopPassword, OneOfFiftySevenSymbolsPerByte) {
  const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  const std::array<std::uint8_t, 6> bytes{0, 57, 56, 113, 114, 255};
  EXPECT_EQ(shop::random_shop_password(bytes), std::string("AA99A") + alphabet[255 % 57]);
  for (int i = 0; i < 20; ++i) {
    const std::string p = shop::new_shop_password();
    EXPECT_EQ(p.size(), 32u);
    EXPECT_EQ(p.find_first_not_of(alphabet), std::string::npos) << p;
  }
}

}  // namespace
}  // namespace kr::test
