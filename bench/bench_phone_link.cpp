// What a phone waits for when it looks for the shop's PCs and when its
// person signs in, each against the nearest physical limit in the same run:
//   hello    5,000 discovery probes in turn, each answered by this PC's
//            responder (the answer gathered afresh from the database and the
//            configuration), against a bare UDP socket answering the same
//            bytes: at least 0.2 of its rate;
//   sign-in  POST /pair/sign-in of a paired phone with a right passkey,
//            against one bare check of the same code against the same stored
//            hash followed by one bare committed write of a row into a SQLite
//            file beside the till's (the route records who signed in on which
//            phone, and that commit waits on the disk as long as it is busy):
//            at most 1.3 times as long.
// The last line sums it up: "phone_link: hello/bare H; sign-in/(argon2 and
// write) S".
// KR_BENCH_QUICK=1 sends 1,000 probes and 5 sign-ins instead of 5,000 and 20.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/phone/discovery.h"
#include "app/phone/pairing.h"
#include "db/auth/lan_sign_ins.h"
#include "app/server/lan_server.h"
#include "bench/bench_till.h"
#include "db/auth/passkey_hash.h"
#include "db/auth/signing_secret.h"
#include "db/frame/sqlite_connection.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_phone_link: %s\n", what.c_str());
  std::exit(1);
}

// A UDP socket on loopback with a receive time limit, so a lost answer ends
// the run instead of hanging it.
int udp_socket(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) die("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("bind");
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Probes sent one after another to `port`, each waiting for its answer;
// answers per second. The first answer is kept in `first`.
double probes_per_second(std::uint16_t port, int count, std::string* first = nullptr) {
  const int fd = udp_socket(0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  const std::string probe(kr::phone::kDiscoveryProbe);
  char buffer[2048];
  const auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (::sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) die("sendto");
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) die("no answer to probe " + std::to_string(i));
    if (i == 0 && first) first->assign(buffer, static_cast<std::size_t>(n));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  ::close(fd);
  return count / seconds;
}

// The bare limit: a socket that answers every datagram with fixed bytes.
class BareResponder {
 public:
  explicit BareResponder(std::string answer) : answer_(std::move(answer)), fd_(udp_socket(0)) {
    timeval tv{0, 200'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread_ = std::thread([this] {
      char buffer[2048];
      while (!stop_) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const auto n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        ::sendto(fd_, answer_.data(), answer_.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    });
  }
  ~BareResponder() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_of(fd_); }

 private:
  std::string answer_;
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One POST on a fresh connection; the reply's status and body.
std::pair<unsigned, std::string> post(std::uint16_t port, const std::string& target, const json& body,
                                      const std::string& token) {
  asio::io_context ioc;
  tcp::socket s(ioc);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  http::request<http::string_body> req{http::verb::post, target, 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/json");
  if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
  req.body() = body.dump();
  req.prepare_payload();
  http::write(s, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(s, buf, res);
  return {res.result_int(), res.body()};
}

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs[xs.size() / 2];
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int probes = quick ? 1000 : 5000;
  const int sign_ins = quick ? 5 : 20;
  kr::bench::SignedInTill till("kr-bench-phone-", "machine-bench-phone1");

  // Hello: this PC's own answers, without the flood limit (which would be
  // the only thing measured).
  double hello_ratio = 0;
  {
    kr::phone::ResponderOptions options;
    options.bind_address = "127.0.0.1";
    options.port = 0;
    options.answers_per_second = 1u << 30;
    kr::phone::DiscoveryResponder responder(options, kr::phone::app_hello_source(till.app));
    std::string hello;
    probes_per_second(responder.port(), 50, &hello);  // warm-up, and the bytes the bare socket answers
    BareResponder bare(hello);
    probes_per_second(bare.port(), 50);
    // Alternate halves so that a change of the machine's load weighs on both.
    double own = 0, plain = 0;
    for (int round = 0; round < 2; ++round) {
      own += probes_per_second(responder.port(), probes / 2);
      plain += probes_per_second(bare.port(), probes / 2);
    }
    hello_ratio = own / plain;
    std::printf("hello: responder %.0f answers/s, bare socket %.0f answers/s\n", own / 2, plain / 2);
  }

  // Sign-in: a phone paired over the LAN server, its cashier signing in.
  till.app.manage(std::make_shared<kr::phone::PhonePairing>());
  till.app.manage(std::make_shared<kr::auth::LanSignIns>());
  kr::bench::TillLanServer server(till.app);
  const std::string code = json::parse(till.run("phone_pairing_open", {{"authToken", till.token}}))["code"];
  const auto [redeemed, paired] = post(server.port(), "/pair/redeem", {{"code", code}, {"name", "Bench"}}, "");
  if (redeemed != 200) die("redeem answered " + std::to_string(redeemed) + ": " + paired);
  const std::string device = json::parse(paired)["token"];
  const std::string phc = till.db->run([](kr::db::Connection& c) {
    return c.one("SELECT passkey_hash FROM users WHERE id = 'cashier-1'", {},
                 [](const kr::db::Row& r) { return r.text(0); });
  });
  // The bare write: the same upsert of one row, on its own file and
  // connection with the program's journal mode, so that it waits on nothing
  // but the disk.
  auto bare_db = kr::db::SqliteConnection::open(till.dir / "bare-sign-in.sqlite", true);
  bare_db->batch("CREATE TABLE signed_in (device_id TEXT, user_id TEXT, signed_in_at TEXT, PRIMARY KEY (device_id, user_id))");
  // The disk's waits come in bursts that last longer than one sign-in, so
  // each route is held to the bare pair timed right after it.
  std::vector<double> route_ms, bare_ms, hash_ms, ratios;
  for (int i = 0; i < sign_ins + 1; ++i) {
    auto t0 = Clock::now();
    const auto [status, body] = post(server.port(), "/pair/sign-in", {{"code", "9473"}}, device);
    const double route = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (status != 200) die("sign-in answered " + std::to_string(status) + ": " + body);
    t0 = Clock::now();
    if (!kr::auth::code_matches_hash("9473", phc)) die("the stored hash does not match");
    const double hash = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    bare_db->execute("INSERT INTO signed_in VALUES (?1, ?2, ?3) ON CONFLICT (device_id, user_id) DO UPDATE SET "
                     "signed_in_at = excluded.signed_in_at",
                     {std::string("phone-bench"), std::string("cashier-1"), std::to_string(i)});
    const double plain = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (i == 0) continue;  // warm-up
    route_ms.push_back(route);
    bare_ms.push_back(plain);
    hash_ms.push_back(hash);
    ratios.push_back(route / plain);
  }
  const double sign_in_ratio = median(ratios);
  std::printf("sign-in: route %.1f ms, bare hash check and write %.1f ms, of which the check %.1f ms (medians of %d; "
              "the ratio is the median of each route's to the bare pair after it)\n",
              median(route_ms), median(bare_ms), median(hash_ms), sign_ins);
  std::printf("phone_link: hello/bare %.2f; sign-in/(argon2 and write) %.2f\n", hello_ratio, sign_in_ratio);
  return hello_ratio >= 0.2 && sign_in_ratio <= 1.3 ? 0 : 1;
}
