// What a hostile client on the LAN can try: bodies nested past any bound,
// guessing passkeys, holding sockets open, keeping an old token after the
// account changed, and reading the database's own error texts.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/ssl.hpp>

#include <future>

#include "app/command/app_handle.h"
#include "app/command/arg_kinds.h"
#include "app/command/command_table.h"
#include "app/command/dispatcher.h"
#include "app/command/reply.h"
#include "db/users/user_rows.h"
#include "tests/app/server/lan_fixture.h"
#include "db/util/clock.h"

namespace kr::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using namespace std::chrono_literals;

std::string repeat(std::string_view piece, int n) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Bodies nested 100,000 deep, each read differently by the sign-in route.
std::vector<std::pair<std::string, std::string>> deep_bodies() {
  const std::string open(100000, '['), closed = open + std::string(100000, ']');
  return {
      {"open brackets", open},
      {"closed brackets", closed},
      {"in a member nobody reads", R"({"passkey":"0000","x":)" + closed + "}"},
      {"as the passkey itself", R"({"passkey":)" + closed + "}"},
      {"objects", repeat(R"({"a":)", 100000) + "1" + repeat("}", 100000)},
  };
}

// A connection from `source` that stays open for several requests.
class KeptClient {
 public:
  KeptClient(const std::string& source, std::uint16_t port) : stream_(ioc_) {
    stream_.socket().open(tcp::v4());
    stream_.socket().bind(tcp::endpoint(asio::ip::make_address(source), 0));
    stream_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  HttpReply post(const std::string& target, const std::string& body) {
    stream_.expires_after(30s);
    http::request<http::string_body> req{http::verb::post, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.keep_alive(true);
    req.body() = body;
    req.prepare_payload();
    http::write(stream_, req);
    http::response<http::string_body> res;
    http::read(stream_, buffer_, res);
    return HttpReply{res.result_int(), res.body(), {}};
  }

 private:
  asio::io_context ioc_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

// Whether the server ends a connection from `source` that sends `bytes`
// (or nothing) without answering it, within a generous wait.
bool closed_unanswered(std::uint16_t port, const std::string& source, const std::string& bytes) {
  asio::io_context ioc;
  beast::tcp_stream s(ioc);
  s.socket().open(tcp::v4());
  s.socket().bind(tcp::endpoint(asio::ip::make_address(source), 0));
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  if (!bytes.empty()) asio::write(s.socket(), asio::buffer(bytes));
  s.expires_after(30s);
  char c;
  beast::error_code ec;
  const std::size_t n = s.read_some(asio::buffer(&c, 1), ec);
  return n == 0 && (ec == asio::error::eof || ec == asio::error::connection_reset);
}

class LanGuard : public LanServerTest {
 protected:
  HttpReply login(const std::string& passkey) {
    return http("POST", "/auth/login", {{"Content-Type", "application/json"}}, json{{"passkey", passkey}}.dump());
  }
  HttpReply send(const std::string& method, const std::string& target, const std::string& token,
                 const json& body = nullptr) {
    return http(method, target, {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}},
                body.is_null() ? std::string() : body.dump());
  }
};

// ---- Bodies --------------------------------------------------------------------

TEST_F(LanGuard, BodiesNestedPastTheBoundAreRefusedAndTheServerServesOn) {
  start();
  for (const auto& [what, body] : deep_bodies()) {
    auto r = http("POST", "/auth/login", {{"Content-Type", "application/json"}}, body);
    EXPECT_EQ(r.status, 400u) << what;
    EXPECT_NE(r.body.find("recursion limit exceeded"), std::string::npos) << what << ": " << r.body.substr(0, 200);
  }
  // 128 levels are one too many, wherever they are; 127 are read.
  auto at_128 = http("POST", "/auth/login", {{"Content-Type", "application/json"}},
                     R"({"passkey":"6829","x":)" + std::string(127, '[') + std::string(127, ']') + "}");
  EXPECT_EQ(at_128.status, 400u) << at_128.body;
  auto at_127 = http("POST", "/auth/login", {{"Content-Type", "application/json"}},
                     R"({"passkey":"6829","x":)" + std::string(126, '[') + std::string(126, ']') + "}");
  EXPECT_EQ(at_127.status, 200u) << at_127.body;
}

TEST_F(LanGuard, BodiesNestedPastTheBoundAreRefusedOverTlsToo) {
  const std::string cert = (dir_.path() / "cert.pem").string(), key = (dir_.path() / "key.pem").string();
  const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                          "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                          key + " -out " + cert + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "no openssl tool to make a certificate";
  auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  tune_options_ = [&](app::server::LanServerOptions& o) { o.tls = app::server::TlsMaterial{slurp(cert), slurp(key)}; };
  start();
  auto over_tls = [&](const std::string& body) {
    asio::io_context ioc;
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    ctx.load_verify_file(cert);
    ctx.set_verify_mode(asio::ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
    beast::get_lowest_layer(stream).expires_after(30s);
    beast::get_lowest_layer(stream).connect({asio::ip::make_address("127.0.0.1"), port_});
    stream.handshake(asio::ssl::stream_base::client);
    http::request<http::string_body> req{http::verb::post, "/auth/login", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(stream, buf, res);
    return HttpReply{res.result_int(), res.body(), {}};
  };
  for (const auto& [what, body] : deep_bodies()) {
    auto r = over_tls(body);
    EXPECT_EQ(r.status, 400u) << what;
    EXPECT_NE(r.body.find("recursion limit exceeded"), std::string::npos) << what;
  }
  EXPECT_EQ(over_tls(R"({"passkey":"6829"})").status, 200u);
}

// ---- Guessing ------------------------------------------------------------------

// Wrong codes between codes that do something else still add up: the
// sixth failure at the latest finds the address paused, and nothing the
// address does clears its count.
TEST_F(LanGuard, WrongCodesAddUpWhateverComesBetween) {
  start();
  struct Case {
    const char* what;
    std::string setup;
    std::string between;
    unsigned between_status;
  };
  const Case cases[] = {
      {"a default code still waiting for a manager", "UPDATE users SET passkey_seeded = 1 WHERE role = 'cashier'",
       "9473", 401},
      {"the code of an inactive account", "UPDATE users SET active = 0 WHERE role = 'cashier'", "9473", 401},
      {"a right code", "", "6829", 200},
  };
  int source = 10;
  for (const Case& c : cases) {
    sql("UPDATE users SET passkey_seeded = 0, active = 1");
    if (!c.setup.empty()) sql(c.setup);
    source_ip_ = "127.0.0." + std::to_string(source++);
    std::vector<unsigned> got;
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 4; ++i) got.push_back(login("1111").status);
      got.push_back(login(c.between).status);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], 401u) << c.what << " #" << i + 1;
    if (c.between_status == 200) EXPECT_EQ(got[4], 200u) << c.what;
    for (std::size_t i = 5; i < got.size(); ++i) EXPECT_EQ(got[i], 429u) << c.what << " #" << i + 1;
  }
  sql("UPDATE users SET passkey_seeded = 0, active = 1");

  // Another address's success clears nothing here.
  source_ip_ = "127.0.0.20";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(login("2222").status, 401u);
  source_ip_ = "127.0.0.21";
  EXPECT_EQ(login("6829").status, 200u);
  source_ip_ = "127.0.0.20";
  EXPECT_EQ(login("2222").status, 429u);
  EXPECT_EQ(login("6829").status, 429u);
}

TEST_F(LanGuard, TenThousandGuessesFromOneAddressFindNoCode) {
  start();
  KeptClient client("127.0.0.30", port_);
  int signed_in = 0, tried = 0;
  for (int code = 0; code < 10000; ++code) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", code);
    const auto r = client.post("/auth/login", json{{"passkey", text}}.dump());
    signed_in += r.status == 200;
    tried += r.status == 401;
  }
  EXPECT_EQ(signed_in, 0);
  EXPECT_LT(tried, 50);
  // The address is paused, not the shop.
  source_ip_ = "127.0.0.31";
  EXPECT_EQ(login("9473").status, 200u);
}

// A client that changes its address after each few codes: the LAN's shared
// budget pauses every address that signed nobody in, while the tills that
// did, the window and the sessions already open go on; managers are told.
TEST_F(LanGuard, GuessesFromManyAddressesPauseNewAddressesButNotTheTills) {
  start();
  source_ip_ = "127.0.0.60";
  const std::string manager = json::parse(login("6829").body)["token"];
  for (int address = 61; address <= 65; ++address) {
    source_ip_ = "127.0.0." + std::to_string(address);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(login("1111").status, 401u) << address;
  }
  source_ip_ = "127.0.0.66";
  const auto paused = login("9473");
  EXPECT_EQ(paused.status, 429u);
  EXPECT_TRUE(paused.body.starts_with("sign-in:paused:")) << paused.body;

  source_ip_ = "127.0.0.60";
  EXPECT_EQ(login("9473").status, 200u) << "a till that signed in is not paused";
  EXPECT_EQ(get("/auth/me", manager).status, 200u);
  const std::string window_cashier = CommandTest::login("9473");
  auto notice_ids = [&](const std::string& token) {
    std::vector<std::string> ids;
    for (const auto& n : call("notifications_list", {{"authToken", token}}).json())
      if (n["id"].get<std::string>().starts_with("lan-sign-ins-paused:")) ids.push_back(n["id"]);
    return ids;
  };
  EXPECT_EQ(notice_ids(CommandTest::login("6829")).size(), 1u);
  EXPECT_TRUE(notice_ids(window_cashier).empty()) << "only managers are told";
}

// A day of a cashier's guesses on the real server, its clock run 3,000
// times as fast by libfaketime: the cashier signed in once from each of 250
// addresses and has 300 phones linked through codes the cashier opened, and
// sends wrong codes from all of them as fast as the server answers, while
// the manager signs in at the till every few minutes. The test runs itself
// again under the fast clock.
TEST_F(LanGuard, ADayOfAnInsidersGuessesOnAFastClockChecksAtMostAHundredCodes) {
  static constexpr const char* kFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (!std::getenv("FAKETIME")) {
    if (!std::filesystem::exists(kFaketime)) GTEST_SKIP() << "libfaketime is not installed (scripts/install-deps)";
    const std::string log = (dir_.path() / "day.log").string();
    const std::string cmd = std::string("LD_PRELOAD=") + kFaketime + " FAKETIME='+0 x3000' /proc/" +
                            std::to_string(::getpid()) + "/exe --gtest_filter=" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + " > " + log + " 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(log);
    std::stringstream out;
    out << in.rdbuf();
    const std::string text = out.str();
    for (std::size_t at = text.find("[test]"); at != std::string::npos; at = text.find("[test]", at + 1))
      std::cerr << text.substr(at, text.find('\n', at) - at) << "\n";
    EXPECT_EQ(rc, 0) << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    return;
  }
  // Every wait of the client and the server is in the fast clock's time:
  // a year of it is seconds here, so a loaded machine times nothing out.
  client_timeout_ = std::chrono::hours(24 * 365);
  tune_options_ = [](app::server::LanServerOptions& o) { o.first_request_within = std::chrono::hours(24 * 365); };
  start();
  source_ip_ = "127.0.7.1";
  ASSERT_EQ(login("6829").status, 200u);  // the manager's till
  std::vector<std::string> addresses, phones;
  for (int i = 0; i < 250; ++i) {
    source_ip_ = "127.0.6." + std::to_string(1 + i);
    ASSERT_EQ(login("9473").status, 200u) << source_ip_;
    addresses.push_back(source_ip_);
  }
  for (int i = 0; i < 300; ++i) phones.push_back(link_phone("phone-day-" + std::to_string(i), "cashier-1"));

  // A day, and at least 10,000 guesses (a loaded machine answers fewer in
  // a day of the fast clock; the day then runs on a little).
  const auto start_of_day = std::chrono::steady_clock::now();
  const auto end = start_of_day + 24h;
  // Codes checked inside the day are what the bound is about: a guess
  // answered after the day's end belongs to the next day's count.
  int guesses = 0, checked = 0, checked_in_day = 0, found = 0, till_asked = 0, till_refused = 0;
  for (int i = 0; (std::chrono::steady_clock::now() < end || i < 10000) && i < 400000; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "%04d", (i * 7919) % 10000);
    // The cashier's own code signs the cashier in: it is no guess. Nor is
    // the manager's: whether the walk meets it among the hundred codes
    // checked hangs on the machine's timing (a run in a hundred or so), and
    // the bound is on how many codes are checked, whichever they are.
    if (std::string_view(code) == "9473" || std::string_view(code) == "6829") continue;
    HttpReply r;
    if (i % 2) {
      source_ip_ = addresses[static_cast<std::size_t>(i) % addresses.size()];
      r = login(code);
    } else {
      source_ip_ = "127.0.5.1";
      r = send("POST", "/pair/sign-in", phones[static_cast<std::size_t>(i) % phones.size()], json{{"code", code}});
    }
    ++guesses;
    checked += r.status == 401 || r.status == 200;
    if (std::chrono::steady_clock::now() < end) checked_in_day += r.status == 401 || r.status == 200;
    found += r.status == 200;
    if (i % 200 == 0) {
      source_ip_ = "127.0.7.1";
      ++till_asked;
      till_refused += login("6829").status != 200;
    }
  }
  const auto hours = std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - start_of_day);
  std::cerr << "[test] " << guesses << " guesses in " << hours.count() / 60.0 << " h checked " << checked
            << " codes, " << checked_in_day << " of them in the first day; the manager's till signed in "
            << till_asked - till_refused << " times of " << till_asked << "\n";
  EXPECT_EQ(found, 0);
  EXPECT_LE(checked_in_day, 100);
  // And no more than a hundred in each day begun, when the day ran on.
  EXPECT_LE(checked, 100 * (1 + hours.count() / (24 * 60)));
  EXPECT_EQ(till_refused, 0);
}

// A till known by its address stays known when the server comes back on a
// dual-stack listener, where its IPv4 connections arrive mapped into IPv6:
// the sign-in counts see the one address it has.
TEST_F(LanGuard, AnIpv4ClientIsOneAddressBehindADualStackListener) {
  start();
  source_ip_ = "127.0.0.70";
  ASSERT_EQ(login("9473").status, 200u);
  server_.reset();
  tune_options_ = [](app::server::LanServerOptions& o) { o.endpoint = tcp::endpoint(asio::ip::address_v6::any(), 0); };
  try {
    start();
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no IPv6 listener here: " << e.what();
  }
  for (int address = 71; address <= 75; ++address) {
    source_ip_ = "127.0.0." + std::to_string(address);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(login("1111").status, 401u) << address;
  }
  source_ip_ = "127.0.0.76";
  EXPECT_EQ(login("9473").status, 429u) << "the budget is spent";
  source_ip_ = "127.0.0.70";
  EXPECT_EQ(login("9473").status, 200u) << "the till that signed in before is still known";
}

// ---- Connections -------------------------------------------------------------------

TEST_F(LanGuard, IdleSocketsOfOneAddressLeaveTheOthersServed) {
  tune_options_ = [](app::server::LanServerOptions& o) { o.first_request_within = 10min; };
  start();
  asio::io_context ioc;
  std::vector<std::unique_ptr<tcp::socket>> idle;
  for (int i = 0; i < 256; ++i) {
    auto s = std::make_unique<tcp::socket>(ioc);
    s->open(tcp::v4());
    s->bind(tcp::endpoint(asio::ip::make_address("127.0.0.40"), 0));
    s->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    idle.push_back(std::move(s));
  }
  // The address keeps its share; the rest of its sockets are closed.
  int closed = 0;
  std::vector<char> byte(idle.size());
  for (std::size_t i = 0; i < idle.size(); ++i)
    idle[i]->async_read_some(asio::buffer(&byte[i], 1), [&](beast::error_code ec, std::size_t) { closed += !!ec; });
  asio::steady_timer deadline(ioc, 30s);
  deadline.async_wait([&](beast::error_code) { ioc.stop(); });
  while (closed < 256 - 32 && !ioc.stopped()) ioc.run_one();
  EXPECT_EQ(closed, 256 - 32);

  EXPECT_EQ(login("6829").status, 200u);
  for (auto& s : idle) s->close();
}

// Idle sockets from as many addresses as a shop's network has: the few that
// may wait give way to new connections, and the tills are answered.
TEST_F(LanGuard, IdleSocketsOfManyAddressesLeaveTheTillsServed) {
  tune_options_ = [](app::server::LanServerOptions& o) { o.first_request_within = 10min; };
  start();
  source_ip_ = "127.0.0.41";
  const std::string till = json::parse(login("9473").body)["token"];
  asio::io_context ioc;
  std::vector<std::unique_ptr<tcp::socket>> idle;
  for (int i = 0; i < 500; ++i) {
    auto s = std::make_unique<tcp::socket>(ioc);
    s->open(tcp::v4());
    const std::string from = "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
    s->bind(tcp::endpoint(asio::ip::make_address(from), 0));
    s->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    idle.push_back(std::move(s));
  }
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/auth/me", till).status, 200u);
  const auto took = std::chrono::steady_clock::now() - asked;
  std::cerr << "[test] the till was answered in " << std::chrono::duration<double, std::milli>(took).count()
            << " ms beside 500 idle sockets\n";
  source_ip_ = "127.0.0.42";
  EXPECT_EQ(login("6829").status, 200u) << "a new caller gets in too";
  for (auto& s : idle) s->close();
}

// A client that keeps its connection and asks on it now and then, over HTTP
// or HTTPS (trusting `cert`), from `source`.
class AskingClient {
 public:
  AskingClient(const std::string& source, std::uint16_t port, const std::string& cert = {})
      : tls_ctx_(asio::ssl::context::tls_client), tls_(!cert.empty()) {
    if (tls_) {
      tls_ctx_.load_verify_file(cert);
      tls_ctx_.set_verify_mode(asio::ssl::verify_peer);
    }
    secure_.emplace(ioc_, tls_ctx_);
    auto& tcp_stream = beast::get_lowest_layer(*secure_);
    tcp_stream.socket().open(tcp::v4());
    tcp_stream.socket().bind(tcp::endpoint(asio::ip::make_address(source), 0));
    tcp_stream.expires_after(30s);
    tcp_stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    if (tls_) secure_->handshake(asio::ssl::stream_base::client);
  }
  // The answer, or status 0 when the connection was closed or reset.
  HttpReply get(const std::string& target, const std::string& token = {}) {
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    req.keep_alive(true);
    beast::get_lowest_layer(*secure_).expires_after(30s);
    http::response<http::string_body> res;
    beast::error_code ec;
    if (tls_) {
      http::write(*secure_, req, ec);
      if (!ec) http::read(*secure_, buffer_, res, ec);
    } else {
      http::write(beast::get_lowest_layer(*secure_), req, ec);
      if (!ec) http::read(beast::get_lowest_layer(*secure_), buffer_, res, ec);
    }
    if (ec) return {};
    HttpReply out{res.result_int(), res.body(), {}};
    for (const auto& f : res) out.headers[beast::iequals(f.name_string(), "retry-after") ? "retry-after" : std::string(f.name_string())] = std::string(f.value());
    return out;
  }

 private:
  asio::io_context ioc_;
  asio::ssl::context tls_ctx_;
  bool tls_;
  std::optional<beast::ssl_stream<beast::tcp_stream>> secure_;
  beast::flat_buffer buffer_;
};

// A certificate for 127.0.0.1 in `dir`, or none without the openssl tool.
std::optional<app::server::TlsMaterial> test_certificate(const std::filesystem::path& dir, std::string& cert_path) {
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                          "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                          key + " -out " + cert + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  cert_path = cert;
  return app::server::TlsMaterial{slurp(cert), slurp(key)};
}

class LanConnections : public LanGuard, public ::testing::WithParamInterface<bool> {
 protected:
  // Starts the server, over TLS for the HTTPS case; false when it cannot.
  bool start_server(std::function<void(app::server::LanServerOptions&)> more = {}) {
    std::optional<app::server::TlsMaterial> tls;
    if (GetParam()) {
      tls = test_certificate(dir_.path(), cert_);
      if (!tls) return false;
    }
    tune_options_ = [tls, more](app::server::LanServerOptions& o) {
      if (tls) o.tls = *tls;
      if (more) more(o);
    };
    start();
    return true;
  }
  std::string cert_;
};

// Clients of 8 addresses that keep every connection they may (32 each, all
// the server takes) and ask on each now and then: served, their
// connections are idle between requests, and a new client, a till or a
// phone, takes the place of one of them at once.
TEST_P(LanConnections, IdleServedConnectionsGiveWayToANewClient) {
  if (!start_server()) GTEST_SKIP() << "no openssl tool to make a certificate";
  const std::string till = call("auth_login", {{"passkey", "9473"}}).json()["token"];
  const std::string phone = link_phone("phone-lan-1", "cashier-1");
  std::vector<std::unique_ptr<AskingClient>> holders;
  for (int a = 0; a < 8; ++a)
    for (int i = 0; i < 32; ++i) {
      holders.push_back(std::make_unique<AskingClient>("127.0.9." + std::to_string(1 + a), port_, cert_));
      ASSERT_EQ(holders.back()->get("/server/health").status, 200u) << a << " " << i;
    }
  struct Newcomer {
    std::string what, source, token;
  };
  for (const auto& c : std::vector<Newcomer>{{"a till", "127.0.8.1", till}, {"a phone", "127.0.8.2", phone}}) {
    AskingClient newcomer(c.source, port_, cert_);
    const auto r = newcomer.get("/auth/me", c.token);
    EXPECT_EQ(r.status, 200u) << c.what << " " << r.body;
  }
  // The holders that gave way ask again on a new connection, as any client
  // whose kept connection ended does; the others still ask on theirs.
  int still = 0;
  for (auto& h : holders) still += h->get("/server/health").status == 200u;
  EXPECT_GE(still, 256 - 2 - 8);
}

// Past the address's cap, with every connection of the address in the middle
// of something (here a live feed each), a new one is told to come back.
TEST_F(LanGuard, PastTheAddressCapAClientIsToldWhenToComeBack) {
  tune_options_ = [](app::server::LanServerOptions& o) { o.connections_per_address = 2; };
  start();
  const std::string token = manager_token();
  WsClient a(port_, "/ws?token=" + token, nullptr), b(port_, "/ws?token=" + token, nullptr);
  AskingClient third("127.0.0.1", port_);
  const auto r = third.get("/server/health");
  EXPECT_EQ(r.status, 503u);
  EXPECT_EQ(r.header("retry-after"), "2");
  EXPECT_EQ(r.body, "Too many connections at once: try again shortly");
  AskingClient elsewhere("127.0.0.2", port_);
  EXPECT_EQ(elsewhere.get("/server/health").status, 200u);
}

INSTANTIATE_TEST_SUITE_P(Schemes, LanConnections, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "https" : "http"; });

TEST_F(LanGuard, AConnectionWithoutAWholeRequestIsClosedInTime) {
  tune_options_ = [](app::server::LanServerOptions& o) { o.first_request_within = 300ms; };
  start();
  EXPECT_TRUE(closed_unanswered(port_, "127.0.0.50", ""));
  EXPECT_TRUE(closed_unanswered(port_, "127.0.0.50", "POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  EXPECT_TRUE(closed_unanswered(port_, "127.0.0.50",
                                "POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Content-Length: 100\r\n\r\n{\"passkey\":"));
  EXPECT_EQ(login("6829").status, 200u);
}

// ---- Tokens ------------------------------------------------------------------------

// A change of the account's rights ends its older tokens, even one issued in
// the same second as the change.
TEST_F(LanGuard, AChangeOfRightsEndsTokensOfTheSameSecond) {
  start();
  ScopedClock clock(SystemTime(std::chrono::seconds(1'800'000'000)));
  const std::string manager = json::parse(login("6829").body)["token"];
  const std::string cashier = json::parse(login("9473").body)["token"];
  std::string cashier_id;
  for (const auto& u : users::list_user_rows(*db_))
    if (u.role == "cashier") cashier_id = u.id;
  ASSERT_EQ(get("/auth/me", cashier).status, 200u);
  const auto changed = send("PATCH", "/users/" + cashier_id, manager, json{{"permissions", {{"canViewReports", true}}}});
  ASSERT_EQ(changed.status, 200u) << changed.body;
  EXPECT_EQ(get("/auth/me", cashier).status, 401u);
  // A token issued after the change, in the same second, is good.
  const std::string again = json::parse(login("9473").body)["token"];
  EXPECT_EQ(get("/auth/me", again).status, 200u);
  // The manager's own token was not touched.
  EXPECT_EQ(get("/auth/me", manager).status, 200u);
}

// ---- Errors ------------------------------------------------------------------------

// The database's own words stay in the log: the caller gets a French text of
// their kind, through the dispatcher as through the LAN; the system's own
// refusals pass unchanged.
TEST_F(LanGuard, NoDatabaseTextReachesTheCaller) {
  const std::string token = CommandTest::login("6829");
  const auto print = call("fiscal_document_record_print", {{"documentId", "nothing-here"}, {"authToken", token}});
  EXPECT_FALSE(print.ok);
  EXPECT_EQ(print.body, "Document fiscal introuvable");
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_document_prints"), 0);

  app::CommandTable table;
  auto add = [&](const std::string& name, std::function<void(app::App&)> body) {
    table.add(name, "test", app::Mode::Sync, app::reply_unit, [body](app::App& a) { body(a); }, app::arg::app);
  };
  add("missing_reference", [](app::App& a) {
    app::managed_db(a)->run([](db::Connection& c) {
      c.execute("INSERT INTO fiscal_document_prints (id, document_id, print_number, printed_at, printed_by, "
                "printed_by_name) VALUES ('p', 'nothing-here', 1, 't', 'u', 'n')");
    });
  });
  add("taken_key", [](app::App& a) {
    app::managed_db(a)->run([](db::Connection& c) {
      c.execute("INSERT INTO products (id, name, price, stock, cost) VALUES ('dup', 'A', 1, 0, 0)");
      c.execute("INSERT INTO products (id, name, price, stock, cost) VALUES ('dup', 'B', 1, 0, 0)");
    });
  });
  add("rewrapped", [](app::App&) { fail("Échec de l'écriture : NOT NULL constraint failed: products.name"); });
  add("own_refusal", [](app::App&) { fail("Mode de paiement inconnu : espèces, carte, virement ou crédit"); });
  add("failed_lock", [](app::App&) { fail("Failed to lock db"); });
  app::Dispatcher d(std::move(table), app_);
  auto run = [&](const std::string& name) {
    std::promise<app::InvokeReply> p;
    auto f = p.get_future();
    d.invoke(app::InvokeRequest{name, "{}", "main"}, [&p](app::InvokeReply r) { p.set_value(std::move(r)); });
    return f.get().body;
  };
  EXPECT_EQ(run("missing_reference"), "Élément introuvable");
  EXPECT_EQ(run("taken_key"), "Cet élément existe déjà");
  EXPECT_EQ(run("rewrapped"), "Valeur refusée");
  EXPECT_EQ(run("own_refusal"), "Mode de paiement inconnu : espèces, carte, virement ou crédit");
  EXPECT_EQ(run("failed_lock"), "Failed to lock db");
}

}  // namespace
}  // namespace kr::test
