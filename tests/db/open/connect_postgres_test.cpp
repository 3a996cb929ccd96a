// How a PostgreSQL target is reached: which hosts count as local, when TLS is
// required, and how the verified TLS session is asked of libpq.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "db/error.h"
#include "db/open/connect_postgres.h"
#include "tests/support/pg.h"

namespace kr::db {
namespace {

constexpr const char* kRemoteRefusal =
    "Remote PostgreSQL connections require TLS; add sslmode=require and deploy a certificate trusted by this machine";

std::string error_of(auto&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

// A fresh self-signed certificate in PEM form.
std::string self_signed_pem() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("shop.local"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  X509_free(cert);
  EVP_PKEY_free(key);
  return pem;
}

std::string conninfo_value(const std::string& conninfo, const std::string& key) {
  const auto at = conninfo.find(key + "='");
  if (at == std::string::npos) return {};
  const auto start = at + key.size() + 2;
  return conninfo.substr(start, conninfo.find('\'', start) - start);
}

TEST(ConnectPostgres, LocalHosts) {
  for (const char* h : {"localhost", "LOCALHOST", "LocalHost", "127.0.0.1", "127.0.0.2", "127.255.0.9", "::1", "[::1]",
                        "/var/run/postgresql", ""}) {
    EXPECT_TRUE(is_local_postgres_host(h)) << h;
  }
  for (const char* h : {"192.168.1.20", "10.0.0.1", "128.0.0.1", "::2", "shop.example", "localhost.evil", "localhos"}) {
    EXPECT_FALSE(is_local_postgres_host(h)) << h;
  }
}

TEST(ConnectPostgres, RemoteHostsNeedSslmodeRequire) {
  for (const char* url : {"postgresql://u:p@192.168.1.20:5432/shop", "host=192.168.1.20 dbname=shop",
                          "postgresql://u@localhost,192.168.1.20/shop", "host=localhost hostaddr=192.168.1.20",
                          "postgresql://u@192.168.1.20/shop?sslmode=prefer"}) {
    EXPECT_EQ(error_of([&] { plan_postgres_connection(url); }), kRemoteRefusal) << url;
  }
  set_shop_certificate(std::nullopt);
  const auto plan = plan_postgres_connection("postgresql://u:p@192.168.1.20/shop?sslmode=require");
  EXPECT_TRUE(plan.tls);
  EXPECT_NE(plan.conninfo.find("sslmode=verify-full"), std::string::npos);
  EXPECT_NE(plan.conninfo.find("ssl_min_protocol_version=TLSv1.2"), std::string::npos);
  EXPECT_NE(plan.conninfo.find("host='192.168.1.20'"), std::string::npos);
  EXPECT_EQ(plan.conninfo.find("sslmode='require'"), std::string::npos);
}

TEST(ConnectPostgres, LocalWithoutSslmodeIsPlainAndWithRequireUsesTls) {
  const auto plain = plan_postgres_connection("postgresql://postgres@127.0.0.1:5432/pos");
  EXPECT_FALSE(plain.tls);
  EXPECT_EQ(plain.conninfo, "postgresql://postgres@127.0.0.1:5432/pos");
  EXPECT_TRUE(plan_postgres_connection("host=localhost sslmode=require").tls);
}

TEST(ConnectPostgres, UnparsableTextsGiveTheParserMessage) {
  for (const char* url : {"postgresql://u@host/db?nonsense=1", "host", "postgresql://[::1/db"}) {
    EXPECT_TRUE(error_of([&] { plan_postgres_connection(url); }).starts_with("Invalid PostgreSQL connection URL: ")) << url;
  }
}

// The message is written on the error output when the start cannot open the
// database, and shown on the database screens: the parser quotes what it
// stopped at, the password or the whole URL, and the password never shows.
TEST(ConnectPostgres, UnparsableTextsNeverShowTheirPassword) {
  struct Case {
    const char* text;
    const char* message;  // after the prefix
  } cases[] = {
      {"postgresql://kr:S3cr%zzet@127.0.0.1/kr_shop", "invalid percent-encoded token: \"***\""},
      {"postgresql://kr:S3cretPw@[::1/kr",
       "end of string reached when looking for matching \"]\" in IPv6 host address in URI: "
       "\"postgresql://kr:***@[::1/kr\""},
      {"postgresql://kr@127.0.0.1/kr?password=S3cr%zzet&sslmode=disable", "invalid percent-encoded token: \"***\""},
      {"host=127.0.0.1 password = 'S3 cr%zz' dbname", "missing \"=\" after \"dbname\" in connection info string"},
      // Nothing of the password in the message: it stays as libpq gives it.
      {"postgresql://kr:S3cretPw@127.0.0.1/kr?bogus=1", "invalid URI query parameter: \"bogus\""},
  };
  for (const auto& c : cases) {
    const std::string error = error_of([&] { plan_postgres_connection(c.text); });
    EXPECT_EQ(error, std::string("Invalid PostgreSQL connection URL: ") + c.message) << c.text;
    EXPECT_EQ(error.find("S3cr"), std::string::npos) << c.text;
  }
}

TEST(ConnectPostgres, ShopCertificateMustBeReadablePem) {
  set_shop_certificate(std::string("not a certificate"));
  EXPECT_TRUE(error_of([] { plan_postgres_connection("host=192.168.1.20 sslmode=require"); })
                  .starts_with("The shop's certificate cannot be read: "));
  set_shop_certificate(std::string("\xff\xfe"));
  EXPECT_EQ(error_of([] { plan_postgres_connection("host=192.168.1.20 sslmode=require"); }),
            "The shop's certificate cannot be read: PEM representation contains non-UTF-8 bytes");
  set_shop_certificate(std::nullopt);
}

TEST(ConnectPostgres, PinnedCertificateIsWrittenPrivatelyAndTrustedAlone) {
  const std::string pem = self_signed_pem();
  set_shop_certificate(pem);
  const auto plan = plan_postgres_connection("host=192.168.1.20 dbname=shop sslmode=require");
  set_shop_certificate(std::nullopt);
  ASSERT_TRUE(plan.tls);
  const std::string file = conninfo_value(plan.conninfo, "sslrootcert");
  ASSERT_FALSE(file.empty()) << plan.conninfo;
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), pem);
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  ASSERT_EQ(stat(std::filesystem::path(file).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700);
  // Without the shop's certificate, the system's roots are trusted instead.
  const auto system = plan_postgres_connection("host=192.168.1.20 dbname=shop sslmode=require");
  EXPECT_NE(conninfo_value(system.conninfo, "sslrootcert"), file);
}

// A server that takes the connection and never answers (a host half down,
// a stalled proxy) held the start, or a database test and with it the
// window, for ever: the attempt now ends with libpq's time-out, the text's
// own connect_timeout winning over the default.
TEST(ConnectPostgres, AServerThatNeverAnswersIsGivenUp) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string base = "postgresql://kr@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/kr_shop";
  for (const std::string& url : {base + "?connect_timeout=2", base}) {
    // On a thread of its own, left behind if it never ends.
    auto answer = std::make_shared<std::promise<std::string>>();
    auto attempt = answer->get_future();
    std::thread([answer, url] { answer->set_value(error_of([&] { connect_postgres(url); })); }).detach();
    // Far beyond the default: a wait this long means no bound at all.
    ASSERT_EQ(attempt.wait_for(std::chrono::seconds(90)), std::future_status::ready) << url;
    const std::string error = attempt.get();
    EXPECT_TRUE(error.starts_with("error connecting to server: ")) << error;
    EXPECT_NE(error.find("timeout expired"), std::string::npos) << error;
  }
  ::close(listener);
}

TEST(ConnectPostgres, TlsToAServerWithoutTlsFailsWithTheSecurePrefix) {
  KR_REQUIRE_PG();
  set_shop_certificate(std::nullopt);
  const std::string url = *test::pg_server_url() + "?sslmode=require";
  EXPECT_TRUE(error_of([&] { connect_postgres(url); }).starts_with("Secure PostgreSQL connection failed: "));
  EXPECT_NO_THROW(connect_postgres(*test::pg_server_url()));
}

}  // namespace
}  // namespace kr::db
