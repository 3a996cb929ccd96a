// The server's configuration and start: environment readings, the start's
// refusals (each one line, the program working on), TLS serving, and the
// route table against the list of every route of the API.
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>

#include "app/server/lan_config.h"
#include "app/server/lan_json.h"
#include "app/server/routes/route_frame.h"
#include "tests/app/server/lan_fixture.h"
#include "tests/support/scoped_env.h"

namespace kr::test {
namespace {

// Each setting has its own rule for blank or odd text: a bad port falls back to the default, a
// blank host or key path counts as unset, and the store name is kept exactly as given.
TEST(LanConfig, EnvironmentReadings) {
  struct PortCase {
    std::optional<std::string> value;
    std::uint16_t port;
  };
  // A leading plus is accepted, but a space on either side, a lone sign or a negative number gives
  // 8080. 65535 is the largest port taken; 65536 falls back to 8080 instead of wrapping to 0. A
  // plain "0" is a real value and stays 0.
  for (const auto& c : std::vector<PortCase>{{std::nullopt, 8080}, {"+8081", 8081}, {"8081", 8081}, {" 8081", 8080},
                                             {"8081 ", 8080}, {"-1", 8080}, {"65536", 8080}, {"abc", 8080},
                                             {"", 8080}, {"+", 8080}, {"0", 0}, {"65535", 65535}}) {
    ScopedEnv env("SERVER_PORT", c.value);
    EXPECT_EQ(app::server::lan_server_config().port, c.port) << c.value.value_or("(unset)");
  }
  ScopedEnv host("SERVER_HOST", "   ");
  ScopedEnv store("STORE_NAME", " Chez Nous ");
  ScopedEnv key("KR_TLS_KEY_PATH", "  ");
  auto c = app::server::lan_server_config();
  EXPECT_EQ(c.host, "0.0.0.0");
  EXPECT_EQ(c.store_name, " Chez Nous ");
  EXPECT_FALSE(c.tls_key_path);
  EXPECT_STREQ(c.scheme(), "http");
}

class LanStart : public LanServerTest {
 protected:
  // Runs the start routine with the environment as set and returns what it
  // wrote (stdout + stderr), for a routine that ends by itself.
  std::string start_output() {
    // Capturing starts before the settings are read, so anything printed while reading them is in
    // the result too.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    app::server::lan_server_start(app_, app::server::lan_server_config());
    // Stdout text comes first in the result, whatever order the two streams were written in.
    return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  }
  std::string write_file(const std::string& name, const std::string& text) {
    auto path = (dir_.path() / name).string();
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before a caller opens the path.
    std::ofstream(path) << text;
    return path;
  }
  // A self-signed certificate and its key, made with the openssl tool.
  bool make_certificate() {
    // Both paths are set before the tool runs, so they are filled in even when it fails; callers
    // must check the result before using the files.
    cert_ = (dir_.path() / "cert.pem").string();
    key_ = (dir_.path() / "key.pem").string();
    // The -nodes option leaves the key unencrypted, so no passphrase is asked for.
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                      "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                      key_ + " -out " + cert_ + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  // A file that cannot be opened gives an empty string, not an error.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string cert_, key_;
};

TEST_F(LanStart, RefusalsAreOneLineEach) {
  ScopedEnv host("SERVER_HOST", "127.0.0.1");
  {
    // The certificate path does not exist, yet the expected message is about the missing partner:
    // the pair is checked before a file's content matters.
    ScopedEnv cert("KR_TLS_CERT_PATH", "/nowhere/cert.pem");
    ScopedEnv key("KR_TLS_KEY_PATH", std::nullopt);
    EXPECT_EQ(start_output(),
              "Refusing to start the LAN server: KR_TLS_CERT_PATH and KR_TLS_KEY_PATH must be configured together\n");
  }
  ASSERT_TRUE(make_certificate());
  {
    // Two keys in one file are refused, though each is valid alone. The whole output is compared,
    // so an extra line such as an address would fail the test.
    const auto two_keys = write_file("two.pem", slurp(key_) + slurp(key_));
    ScopedEnv port("SERVER_PORT", "0");
    ScopedEnv cert("KR_TLS_CERT_PATH", cert_);
    ScopedEnv key("KR_TLS_KEY_PATH", two_keys);
    // Nothing is announced for a server that does not serve.
    EXPECT_EQ(start_output(),
              "Refusing to start the LAN server with invalid TLS material: private key format not supported\n");
  }
  {
    ScopedEnv cert("KR_TLS_CERT_PATH", cert_);
    // Only the start of the message is compared; the reason after it is left open.
    ScopedEnv key("KR_TLS_KEY_PATH", (dir_.path() / "missing.pem").string());
    auto out = start_output();
    EXPECT_NE(out.find("Refusing to start the LAN server with invalid TLS material: "), std::string::npos) << out;
  }
  {
    // A port in use: the plain server names the bind failure.
    start();
    // The port is known only after start() has run, so this setting has to follow it.
    ScopedEnv port("SERVER_PORT", std::to_string(port_));
    auto out = start_output();
    EXPECT_EQ(out.find("http://"), std::string::npos) << out;
    EXPECT_NE(out.find("LAN server without TLS: passkeys and tokens cross the network in clear"), std::string::npos);
    EXPECT_NE(out.find("Failed to bind the LAN server: "), std::string::npos) << out;
  }
}

TEST_F(LanStart, HttpsServesTheSameRoutesAndOffersOnlyHttp11) {
  ASSERT_TRUE(make_certificate());
  app::AuthCall call(app_);
  state_.app = &app_;
  state_.signing_secret = std::make_shared<const auth::Bytes>(auth::auth_signing_secret(call.state()));
  app::server::LanServerOptions options;
  // Port 0 lets the system pick a free port; the client below asks the started server which one it
  // got.
  options.endpoint = boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
  // The TLS material is the PEM text itself, not the paths to the files.
  options.tls = app::server::TlsMaterial{slurp(cert_), slurp(key_)};
  options.pool_threads = 2;
  app::server::LanServer server(state_, app::server::build_lan_routes(), options);
  server.start();

  namespace asio = boost::asio;
  namespace beast = boost::beast;
  asio::io_context ioc;
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  // A self-signed certificate is its own root, so loading it here lets the verified handshake
  // succeed, and a server presenting an unrelated certificate would fail it.
  ctx.load_verify_file(cert_);
  ctx.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
  // In the ALPN format each name follows a byte with its length: 2 before "h2", 8 before
  // "http/1.1". The client prefers h2, so getting http/1.1 shows the server's choice.
  static const unsigned char kAlpn[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  // The offer travels in the client's first handshake message, so it must be set before
  // handshake().
  SSL_set_alpn_protos(stream.native_handle(), kAlpn, sizeof kAlpn);
  beast::get_lowest_layer(stream).connect({asio::ip::make_address("127.0.0.1"), server.port()});
  stream.handshake(asio::ssl::stream_base::client);
  const unsigned char* proto = nullptr;
  unsigned len = 0;
  // The selected name has no terminating zero, so the string is built with its length.
  SSL_get0_alpn_selected(stream.native_handle(), &proto, &len);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(proto), len), "http/1.1");
  beast::http::request<beast::http::string_body> req{beast::http::verb::get, "/events", 11};
  req.set(beast::http::field::host, "127.0.0.1");
  beast::http::write(stream, req);
  beast::flat_buffer buf;
  beast::http::response<beast::http::string_body> res;
  beast::http::read(stream, buf, res);
  EXPECT_EQ(res.result_int(), 401u);
  EXPECT_EQ(res.body(), "Missing bearer token");
}

TEST(LanRoutes, EveryRegisteredRouteIsOnTheApiList) {
  std::ifstream in(std::string(std::getenv("KR_SOURCE_DIR")) + "/app/server/route_names.txt");
  ASSERT_TRUE(in);
  std::set<std::string> listed;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') listed.insert(line);
  // The set drops repeated lines, so this counts distinct entries.
  EXPECT_EQ(listed.size(), 80u);
  auto routes = app::server::build_lan_routes();
  for (const auto& r : routes.routes()) {
    // The entry must match a line of the list character for character: the method, then for
    // example "/products protected read".
    const std::string entry = r.method + " " + r.pattern +
                              (r.group == app::server::Group::Open ? " open" : " protected") +
                              (r.access == app::Access::Read ? " read" : " write");
    EXPECT_TRUE(listed.contains(entry)) << entry;
  }
}

// A route the list calls a reader runs on reader connections: a write there
// fails with "read-only connection" and leaves nothing; a route listed as a
// writer writes.
class LanAccess : public LanServerTest {};

TEST_F(LanAccess, AReaderRouteThatWritesFailsAndAWriterRouteWrites) {
  sql("CREATE TABLE notes (body TEXT NOT NULL)");
  app::server::Router routes;
  // One handler serves both routes, so a different outcome can come only from the route's access.
  const auto writes = [](const app::server::LanServerState& state, app::server::LanRequest&) {
    app::server::lan_db(state)->run([](db::Connection& c) { c.execute("INSERT INTO notes (body) VALUES ('x')"); });
    return app::server::json_reply("null");
  };
  routes.get("/products", app::server::Group::Protected, writes);   // listed "read"
  routes.post("/products", app::server::Group::Protected, writes);  // listed "write"
  // The access is not passed at registration, so it is checked first; this must happen before the
  // table is moved into start().
  ASSERT_EQ(routes.routes()[0].access, app::Access::Read);
  ASSERT_EQ(routes.routes()[1].access, app::Access::Write);
  start(std::move(routes));
  const std::string token = manager_token();
  const auto read = get("/products", token);
  EXPECT_EQ(read.status, 500u);
  EXPECT_EQ(read.body, "read-only connection");
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 0);
  const auto written = http("POST", "/products", {{"Authorization", "Bearer " + token}}, "{}");
  EXPECT_EQ(written.status, 200u) << written.body;
  // One row in total: the refused request added nothing, and the accepted one wrote once.
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 1);
}

TEST(LanJson, WritersAndContentTags) {
  // Keys come out sorted, NaN becomes null, and 2.0 keeps its fraction while 12 stays an integer.
  EXPECT_EQ(app::server::write_json(nlohmann::json{{"b", 2.0}, {"a", std::nan("")}, {"c", 12}}),
            R"({"a":null,"b":2.0,"c":12})");
  // The tag is the start of the text's SHA-256 in hex, cut to the given number of digits, so the
  // 12-digit tag is a prefix of the 16-digit one.
  EXPECT_EQ(app::server::content_tag("abc", 12), "ba7816bf8f01");
  EXPECT_EQ(app::server::content_tag("abc", 16), "ba7816bf8f01cfea");
}

}  // namespace
}  // namespace kr::test
