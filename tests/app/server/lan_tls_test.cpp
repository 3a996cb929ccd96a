// HTTPS: the protocol versions and suites the server accepts and in whose
// order, the certificate's dates said at start and in the health reply,
// material that cannot be served refused before any address is announced,
// a request that arrives with the end of the handshake, and twenty TLS
// clients, HTTP and WebSocket, at once.
#include <fstream>
#include <future>
#include <latch>

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "app/server/lan_config.h"
#include "tests/app/server/lan_fixture.h"
#include "tests/support/scoped_env.h"

namespace kr::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Both members are PEM text held in memory. open_with() writes them to files for the start routine
// to read, while start_tls() passes the strings straight into the server's options.
struct Pem {
  std::string certificate;
  std::string key;
};

// The pointer leads into the BIO's own buffer, which has no terminating zero, so the length n
// decides where the text ends. The string is a copy and outlives the BIO.
std::string bio_text(BIO* b) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(b, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// A self-signed P-256 certificate for 127.0.0.1, valid from now + `from`
// to now + `to`.
Pem make_pem(std::chrono::seconds from, std::chrono::seconds to) {
  // Each call generates a new key. Two calls therefore give pairs of the same form whose halves do
  // not fit each other, which the refusal test relies on.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  // The version field counts from zero, so 2 stands for X.509 v3.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // The offset is added to the current time, so -86400 puts the date one day in the past.
  X509_gmtime_adj(X509_getm_notBefore(x), static_cast<long>(from.count()));
  X509_gmtime_adj(X509_getm_notAfter(x), static_cast<long>(to.count()));
  X509_set_pubkey(x, key);
  // This is the certificate's own name object, not a copy: the entry added below changes the
  // certificate directly, and the name must not be freed here.
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  // Issuer equal to subject, and a signature by its own key, make the certificate self-signed.
  // Signing comes last because the signature covers every field set above.
  X509_set_issuer_name(x, name);
  X509_sign(x, key, EVP_sha256());
  BIO* cert_bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(cert_bio, x);
  BIO* key_bio = BIO_new(BIO_s_mem());
  // Without a cipher or passphrase the key is written unencrypted, so loading it needs no
  // password.
  PEM_write_bio_PrivateKey(key_bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  // The texts must be copied out before the two BIOs are freed, since their buffers go with them.
  Pem out{bio_text(cert_bio), bio_text(key_bio)};
  BIO_free(cert_bio);
  BIO_free(key_bio);
  X509_free(x);
  EVP_PKEY_free(key);
  return out;
}

constexpr auto kDay = std::chrono::seconds(86400);

// There are two ways to a running server. open_with() goes through environment, files and start
// routine and gives the server to the caller, null when refused. start_tls() skips all that and
// leaves the server in server_ and its port in port_.
class LanTls : public LanServerTest {
 protected:
  // The start routine with this material on 127.0.0.1 and any free port;
  // `lines` receives what it wrote (stdout, then stderr).
  std::unique_ptr<app::server::LanServer> open_with(const std::optional<Pem>& pem, std::string* out,
                                                    std::string* err) {
    // The environment has to be complete before lan_server_config() is called further down.
    ScopedEnv host("SERVER_HOST", "127.0.0.1");
    ScopedEnv port("SERVER_PORT", "0");
    // Without material both paths stay unset, and the server then comes up on plain http, as the
    // end of the dates test expects.
    std::optional<std::string> cert_path, key_path;
    if (pem) {
      cert_path = (dir_.path() / "cert.pem").string();
      key_path = (dir_.path() / "key.pem").string();
      // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
      // file before the server reads it.
      std::ofstream(*cert_path) << pem->certificate;
      std::ofstream(*key_path) << pem->key;
    }
    ScopedEnv cert("KR_TLS_CERT_PATH", cert_path);
    ScopedEnv key("KR_TLS_KEY_PATH", key_path);
    // Capturing ends before start() is called, so the two texts hold only what opening the server
    // wrote.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto server = app::server::lan_server_open(app_, app::server::lan_server_config());
    *out = testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
    if (server) server->start();
    return server;
  }

  // A server of our own options over TLS (two I/O threads, four for
  // requests), as the fixture's plain one.
  void start_tls(const Pem& pem) {
    app::AuthCall call(app_);
    state_.app = &app_;
    state_.signing_secret = std::make_shared<const auth::Bytes>(auth::auth_signing_secret(call.state()));
    app::server::LanServerOptions options;
    options.endpoint = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
    options.tls = app::server::TlsMaterial{pem.certificate, pem.key};
    options.io_threads = 2;
    options.pool_threads = 4;
    // state_ must be filled in before this point, because the server is built from it.
    server_ = std::make_unique<app::server::LanServer>(state_, app::server::build_lan_routes(), options);
    server_->start();
    // The options asked for port 0, so the real port is known only from the server itself.
    port_ = server_->port();
  }
};

// A blocking client used in a fixed order: the constructor makes the TCP connection, handshake()
// sets up TLS, and get() may follow only when that succeeded. The steps are apart so that a test
// can examine a failed handshake.
struct TlsClient {
  explicit TlsClient(std::uint16_t port, const std::function<void(SSL_CTX*)>& configure = {})
      : ctx(ssl::context::tls_client) {
    // The test certificates are self-signed and some are out of date. With verification on, the
    // client would end the handshake itself and say nothing about the server.
    ctx.set_verify_mode(ssl::verify_none);
    if (configure) configure(ctx.native_handle());
    stream.emplace(ioc, ctx);  // takes the context's settings as they are now
    beast::get_lowest_layer(*stream).expires_after(30s);
    beast::get_lowest_layer(*stream).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  // The error is returned rather than thrown, because for some cases a refused handshake is the
  // expected result.
  beast::error_code handshake() {
    beast::error_code ec;
    stream->handshake(ssl::stream_base::client, ec);
    return ec;
  }
  // The number 11 means HTTP/1.1. Writing and reading without an error code throw on failure. The
  // buffer lasts for one reply, so requests go one at a time.
  HttpReply get(const std::string& target) {
    http::request<http::string_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1");
    http::write(*stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(*stream, buffer, res);
    HttpReply out;
    out.status = res.result_int();
    out.body = res.body();
    return out;
  }
  // The stream uses both the context and the io_context, so it is declared after them and
  // destroyed before them.
  asio::io_context ioc;
  ssl::context ctx;
  std::optional<beast::ssl_stream<beast::tcp_stream>> stream;
};

TEST_F(LanTls, TheStartLineNamesTheBoundPortAndCertificateDatesAreSaid) {
  struct Case {
    std::string name;
    std::chrono::seconds from, to;
    std::string problem;  // the start of the line said, or "" for none
  };
  // Every limit lies a full day from now, so the time the test takes cannot move a certificate
  // from one case to another. "expired" ran from two days ago until yesterday.
  const std::vector<Case> cases = {
      {"valid", -kDay, kDay, ""},
      {"expired", -2 * kDay, -kDay, "The LAN server's TLS certificate expired on "},
      {"not valid yet", kDay, 2 * kDay, "The LAN server's TLS certificate is not valid before "},
  };
  for (const auto& c : cases) {
    std::string out, err;
    auto server = open_with(make_pem(c.from, c.to), &out, &err);
    // Wrong dates lead to a warning, not a refusal: in all three cases the server must open,
    // complete a handshake and answer.
    ASSERT_TRUE(server) << c.name << ": " << err;
    EXPECT_NE(server->port(), 0) << c.name;
    EXPECT_EQ(out, "https://127.0.0.1:" + std::to_string(server->port()) + "\n") << c.name;
    TlsClient client(server->port());
    ASSERT_FALSE(client.handshake()) << c.name;
    auto health = nlohmann::json::parse(client.get("/server/health").body);
    if (c.problem.empty()) {
      EXPECT_EQ(err, "") << c.name;
      EXPECT_FALSE(health.contains("tls_warning")) << c.name;
    } else {
      // rfind() with position 0 matches only at the start of the text. The date after it changes
      // with each run and is not compared here.
      EXPECT_EQ(err.rfind(c.problem, 0), 0u) << c.name << ": " << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
      // The line on stderr ends with a newline that the JSON value lacks; apart from that the two
      // must be identical.
      EXPECT_EQ(health.value("tls_warning", "") + "\n", err) << c.name;
    }
  }
  std::string out, err;
  auto plain = open_with(std::nullopt, &out, &err);
  ASSERT_TRUE(plain) << err;
  EXPECT_EQ(out, "http://127.0.0.1:" + std::to_string(plain->port()) + "\n");
}

TEST_F(LanTls, MaterialThatCannotBeServedIsRefusedWithoutAnnouncingAnAddress) {
  // Both pairs are sound on their own, so a's certificate with b's key can fail only because the
  // two do not belong together.
  const Pem a = make_pem(-kDay, kDay);
  const Pem b = make_pem(-kDay, kDay);
  struct Case {
    std::string name;
    Pem pem;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"another certificate's key", {a.certificate, b.key},
       "the private key does not belong to the certificate (the first one of the certificate file)"},
      {"two keys", {a.certificate, a.key + a.key}, "private key format not supported"},
      {"no certificate", {a.key, a.key}, "the certificate file holds no PEM certificate"},
  };
  for (const auto& c : cases) {
    std::string out, err;
    auto server = open_with(c.pem, &out, &err);
    EXPECT_FALSE(server) << c.name;
    // Nothing on stdout means that no address was announced before the refusal.
    EXPECT_EQ(out, "") << c.name;
    EXPECT_EQ(err, "Refusing to start the LAN server with invalid TLS material: " + c.reason + "\n") << c.name;
  }
}

// A path that names a device or a huge file is refused before it fills the
// memory.
TEST_F(LanTls, MaterialFilesAreReadUpToABound) {
  const Pem a = make_pem(-kDay, kDay);
  const std::string key_path = (dir_.path() / "key.pem").string();
  const std::string big_path = (dir_.path() / "big.pem").string();
  // The key is a good one, which leaves the certificate file as the only reason to refuse.
  std::ofstream(key_path) << a.key;
  // 2 << 20 is 2,097,152 newlines, twice the bound. The file starts with a valid certificate, so
  // its size alone must cause the refusal.
  std::ofstream(big_path) << a.certificate << std::string(2 << 20, '\n');
  // /dev/zero never ends and has no length to look up beforehand, so the bound has to hold during
  // the reading itself.
  for (const std::string& cert : {std::string("/dev/zero"), big_path}) {
    ScopedEnv host("SERVER_HOST", "127.0.0.1");
    ScopedEnv port("SERVER_PORT", "0");
    ScopedEnv cert_env("KR_TLS_CERT_PATH", cert);
    ScopedEnv key_env("KR_TLS_KEY_PATH", key_path);
    testing::internal::CaptureStderr();
    auto server = app::server::lan_server_open(app_, app::server::lan_server_config());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(server) << cert;
    EXPECT_EQ(err, "Refusing to start the LAN server with invalid TLS material: " + cert + " is larger than 1 MiB\n");
  }
}

TEST_F(LanTls, OnlyForwardSecretAeadSuitesInTheServersOrder) {
  start_tls(make_pem(-kDay, kDay));
  struct Case {
    std::string name;
    int version;             // the only version the client offers
    std::string suites;      // in the client's order
    std::string negotiated;  // "" when the handshake must fail
  };
  // The client lists ChaCha20 first and AES-128 last, and AES-128 must win: a server following the
  // client's order would pick ChaCha20. The row with ChaCha20 alone shows that it is accepted when
  // nothing else is offered.
  const std::vector<Case> cases = {
      {"TLS 1.2 with a CBC suite", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA384", ""},
      {"TLS 1.1", TLS1_1_VERSION, "DEFAULT:@SECLEVEL=0", ""},
      {"TLS 1.2, the client preferring ChaCha20", TLS1_2_VERSION,
       "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256",
       "ECDHE-ECDSA-AES128-GCM-SHA256"},
      {"TLS 1.2, ChaCha20 alone", TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", "ECDHE-ECDSA-CHACHA20-POLY1305"},
      {"TLS 1.3, the client preferring ChaCha20", TLS1_3_VERSION,
       "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256", "TLS_AES_128_GCM_SHA256"},
  };
  for (const auto& c : cases) {
    // The callback runs before the client's stream is created; settings made later would not reach
    // the connection.
    TlsClient client(port_, [&](SSL_CTX* ctx) {
      SSL_CTX_set_min_proto_version(ctx, c.version);
      SSL_CTX_set_max_proto_version(ctx, c.version);
      // OpenSSL keeps the TLS 1.3 suites in a list of their own, which SSL_CTX_set_cipher_list()
      // does not touch.
      if (c.version == TLS1_3_VERSION) {
        SSL_CTX_set_ciphersuites(ctx, c.suites.c_str());
      } else {
        // Level 0 keeps the client's own library from holding back old versions and suites, so
        // that it is the server that turns them down.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_cipher_list(ctx, c.suites.c_str());
      }
    });
    const beast::error_code ec = client.handshake();
    if (c.negotiated.empty()) {
      EXPECT_TRUE(ec) << c.name << " was accepted with " << SSL_get_cipher_name(client.stream->native_handle());
      continue;
    }
    ASSERT_FALSE(ec) << c.name << ": " << ec.message();
    EXPECT_EQ(std::string(SSL_get_cipher_name(client.stream->native_handle())), c.negotiated) << c.name;
    EXPECT_EQ(client.get("/server/health").status, 200u) << c.name;
  }
}

TEST_F(LanTls, ARequestSentWithTheEndOfTheHandshakeIsAnsweredAtOnce) {
  start_tls(make_pem(-kDay, kDay));
  // TLS is driven by hand through memory buffers here, so that the test decides when bytes go to
  // the socket. An ordinary stream would send the last handshake message by itself.
  asio::io_context ioc;
  tcp::socket sock(ioc);
  sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  sock.set_option(tcp::no_delay(true));
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(ctx.get()), SSL_free);
  // `in` holds bytes from the server and `out` bytes meant for it. SSL_set_bio() takes ownership
  // of both, so they are freed with tls and not separately.
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(tls.get(), in, out);
  SSL_set_connect_state(tls.get());
  auto send_pending = [&] {
    std::string bytes;
    char buf[16384];
    int n;
    while ((n = BIO_read(out, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
    if (!bytes.empty()) asio::write(sock, asio::buffer(bytes));
  };
  // Reads what comes within the deadline; false at the end of the stream.
  auto receive = [&](std::chrono::steady_clock::time_point deadline) {
    char buf[16384];
    std::size_t got = 0;
    // would_block marks a read that has not completed. If it is still there after the run, the
    // deadline has passed.
    beast::error_code result = asio::error::would_block;
    sock.async_read_some(asio::buffer(buf), [&](beast::error_code ec, std::size_t n) {
      result = ec;
      got = n;
    });
    // The io_context stops when it runs out of work, and without a restart the next run would
    // return at once.
    ioc.restart();
    ioc.run_until(deadline);
    if (result == asio::error::would_block) {
      // The pending handler refers to buf, got and result. Cancelling and running once more lets
      // it finish before these locals disappear.
      sock.cancel();
      ioc.restart();
      ioc.run();
      return false;
    }
    if (got) BIO_write(in, buf, static_cast<int>(got));
    return !result;
  };
  // One deadline covers the handshake and the answer together; it is not renewed for each read.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  int r;
  // The first pass puts the client's hello into `out` and asks for input; each pass then sends
  // what is pending and feeds in what arrives, until the result is 1.
  while ((r = SSL_do_handshake(tls.get())) != 1) {
    ASSERT_EQ(SSL_get_error(tls.get(), r), SSL_ERROR_WANT_READ);
    send_pending();
    ASSERT_TRUE(receive(deadline)) << "the handshake did not end";
  }
  // The client's last handshake message is still unsent: the request joins
  // it, and both leave in one write.
  const std::string request = "GET /server/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  // The encrypted request lands in `out` behind the handshake message. A send_pending() before
  // this line would split the two and miss the case under test.
  ASSERT_EQ(SSL_write(tls.get(), request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
  send_pending();
  std::string answer;
  // One read from the socket may bring several TLS records, so the inner loop decrypts until
  // nothing is left. The outer one ends once the health field is seen or the stream gives no more.
  while (answer.find("\"server_port\"") == std::string::npos && receive(deadline)) {
    char buf[16384];
    int n;
    while ((n = SSL_read(tls.get(), buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
}

TEST_F(LanTls, TwentyClientsAtOnceAllGetTheirAnswersAndFrames) {
  start_tls(make_pem(-kDay, kDay));
  const std::string token = manager_token();
  constexpr int kClients = 20;
  // Every client says once that it is ready (or failed); the event is
  // added when all are, so that each has a frame to wait for.
  std::latch ready(kClients);
  // The shared future lets all the client threads wait for the same signal.
  std::promise<void> go;
  std::shared_future<void> event_added = go.get_future().share();
  std::vector<std::future<std::string>> outcomes;
  for (int i = 0; i < kClients; ++i) {
    // The async policy gives each client a thread at once. Deferred tasks would not run until
    // get(), and ready.wait() would never return.
    outcomes.push_back(std::async(std::launch::async, [&, i]() -> std::string {
      bool counted = false;
      // A client that fails after reporting ready passes here again from the catch block. The
      // exchange makes only the first call count, since a latch must not be counted below zero.
      const auto arrive = [&] {
        if (!std::exchange(counted, true)) ready.count_down();
      };
      const std::string who = "client " + std::to_string(i) + ": ";
      try {
        TlsClient https(port_);
        if (auto ec = https.handshake()) {
          arrive();
          return who + ec.message();
        }
        if (https.get("/server/health").status != 200) {
          arrive();
          return who + "health refused";
        }
        asio::io_context ioc;
        ssl::context ctx(ssl::context::tls_client);
        ctx.set_verify_mode(ssl::verify_none);
        websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(ioc, ctx);
        // Each feed from an address of its own, as twenty phones would be:
        // the server lets one address hold only so many connections.
        auto& socket = beast::get_lowest_layer(ws).socket();
        socket.open(tcp::v4());
        socket.bind(tcp::endpoint(asio::ip::make_address("127.0.1." + std::to_string(i + 1)), 0));
        beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
        ws.next_layer().handshake(ssl::stream_base::client);
        ws.handshake("127.0.0.1", "/ws?token=" + token);
        arrive();
        event_added.wait();
        beast::flat_buffer frame;
        // This value remains if 30 seconds pass without a frame, and is then reported as a
        // failure.
        beast::error_code result = asio::error::would_block;
        ws.async_read(frame, [&](beast::error_code ec, std::size_t) { result = ec; });
        ioc.run_for(30s);
        if (result) return who + "no frame (" + result.message() + ")";
        auto j = nlohmann::json::parse(beast::buffers_to_string(frame.data()));
        // An empty string means success; anything else names the client and shows what it got.
        return j["type"] == "domain.changed" ? "" : who + j.dump();
      } catch (const std::exception& e) {
        arrive();
        return who + e.what();
      }
    }));
  }
  // The order matters: all clients are connected or have failed, then the event is added, and only
  // then are they released to read.
  ready.wait();
  add_events(1);
  go.set_value();
  for (auto& f : outcomes) EXPECT_EQ(f.get(), "");
}

}  // namespace
}  // namespace kr::test
