// What the command layer costs a call.
//  - The dispatcher's own work for a command with three arguments and no
//    database: lookup, argument reading, body, reply; and the same through
//    the transports' entry, which also parses the payload's JSON text.
//  - The bridge's loopback round trip, against a bare Beast handler that
//    answers the same bytes on the same kind of server, in the same run.
//    Target: the bridge keeps at least half the bare handler's rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/bridge/bridge_server.h"
#include "app/command/dispatcher.h"
#include "bench/bench_timing.h"

namespace {

using namespace kr::app;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr const char* kSecret = "bench-secret-0123456789abcdef";
constexpr const char* kPayload = R"({"ip":"192.0.2.10","port":8080,"timeoutMs":1500})";

CommandTable bench_table() {
  CommandTable t;
  t.add(
      "scale_probe", "devices", Mode::Sync, reply_bool,
      [](const std::string& ip, std::uint16_t port, std::uint64_t timeout) { return !ip.empty() && port && timeout; },
      arg::Text{"ip"}, arg::U16{"port"}, arg::U64{"timeoutMs"});
  return t;
}

struct Layer {
  EventBus events;
  App app{events};
  Dispatcher dispatcher{bench_table(), app};
};

void BM_DispatcherOwnCost(benchmark::State& state) {
  Layer l;
  CommandCall call{"scale_probe", Payload::of_json(nlohmann::json::parse(kPayload)), "main"};
  for (auto _ : state) {
    const CommandRow* row = l.dispatcher.table().find(call.name);
    InvokeReply r = l.dispatcher.run_now(*row, call);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DispatcherOwnCost);

void BM_DispatcherInvokeFromText(benchmark::State& state) {
  Layer l;
  for (auto _ : state) {
    std::promise<InvokeReply> p;
    l.dispatcher.invoke(InvokeRequest{"scale_probe", kPayload, "main"}, [&](InvokeReply r) { p.set_value(std::move(r)); });
    benchmark::DoNotOptimize(p.get_future().get());
  }
}
BENCHMARK(BM_DispatcherInvokeFromText);

// A bare Beast server on one thread: reads a request, answers `body`.
class BareServer {
 public:
  explicit BareServer(std::string body) : body_(std::move(body)), acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
    accept();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~BareServer() {
    ioc_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Session : std::enable_shared_from_this<Session> {
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    const std::string& body;
    Session(tcp::socket s, const std::string& b) : stream(std::move(s)), body(b) {}
    void read() {
      req = {};
      http::async_read(stream, buffer, req, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;
        auto res = std::make_shared<http::response<http::string_body>>(http::status::ok, self->req.version());
        res->set(http::field::content_type, "application/json");
        res->body() = self->body;
        res->keep_alive(self->req.keep_alive());
        res->prepare_payload();
        http::async_write(self->stream, *res, [self, res](beast::error_code ec, std::size_t) {
          if (!ec) self->read();
        });
      });
    }
  };
  void accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket s) {
      if (ec) return;
      s.set_option(tcp::no_delay(true));
      std::make_shared<Session>(std::move(s), body_)->read();
      accept();
    });
  }
  std::string body_;
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

// Requests per second over one keep-alive connection.
double round_trips_per_second(std::uint16_t port, int count) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  stream.socket().set_option(tcp::no_delay(true));
  http::request<http::string_body> req{http::verb::post, "/__kr/invoke/scale_probe", 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.set(http::field::authorization, std::string("Bearer ") + kSecret);
  req.set(http::field::content_type, "application/json");
  req.keep_alive(true);
  req.body() = kPayload;
  req.prepare_payload();
  beast::flat_buffer buffer;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    http::write(stream, req);
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    if (res.result() != http::status::ok || res.body() != "true") {
      std::fprintf(stderr, "unexpected answer %d %s\n", res.result_int(), res.body().c_str());
      return 0;
    }
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return count / took.count();
}

// Whether the bridge keeps its target.
bool compare_bridge_with_bare_beast() {
  Layer l;
  bridge::BridgeServer server(l.dispatcher, l.events, bridge::BridgeOptions{"127.0.0.1:0", kSecret, {}, 1});
  BareServer bare("true");
  // Rounds of the two in turns (a b, b a, ...), the ratio the median of the
  // rounds' own: a moment of a busy machine then falls on both sides of one
  // round, where the best of each side's rounds could pair one side's quiet
  // moment with the other's busy one.
  constexpr int kRounds = 9, kCalls = 2000;
  round_trips_per_second(server.port(), 500);  // warm-up
  round_trips_per_second(bare.port(), 500);
  std::vector<double> bridge_rates, bare_rates, ratios;
  kr::bench::in_turns(
      kRounds, [&](int) { bridge_rates.push_back(round_trips_per_second(server.port(), kCalls)); },
      [&](int) { bare_rates.push_back(round_trips_per_second(bare.port(), kCalls)); });
  for (int i = 0; i < kRounds; ++i) ratios.push_back(bridge_rates[i] / bare_rates[i]);
  using kr::bench::median_of;
  const double bridge = median_of(bridge_rates), bare_rate = median_of(bare_rates), ratio = median_of(ratios);
  std::printf("bridge round trip: %.0f calls/s (%.1f us); bare Beast handler: %.0f calls/s (%.1f us); "
              "ratio %.2f (target >= 0.50); rounds:",
              bridge, 1e6 / bridge, bare_rate, 1e6 / bare_rate, ratio);
  std::sort(ratios.begin(), ratios.end());
  for (double r : ratios) std::printf(" %.2f", r);
  std::printf("\n");
  return ratio >= 0.5;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return compare_bridge_with_bare_beast() ? 0 : 1;
}
