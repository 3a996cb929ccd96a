// What a phone or another till waits for on the LAN, against the nearest
// physical limit measured in the same run: 20 keep-alive connections of a
// Beast client hammer the LAN server, and the same client hammers a bare
// Beast handler that answers the same bytes with no layers, no pool and no
// database. Meanwhile a probe runs the till's own checkout through the
// dispatcher every 5 ms: the LAN load must not starve the till.
//
//   read     GET /events, one event in the journal
//   lookup   GET /products/{id} over 10,000 and 50,000 products, weighted
//            pricing off and on (each against a bare handler answering the
//            same product's bytes); GET /contacts/{id} over 50,000 contacts
//   sale     POST /sales, 5 lines, against a bare handler that writes the
//            same rows in one bare transaction and answers the same bytes
//   history  2 connections paging 1,000 of 100,000 events (probe only)
//   sales    2 connections looping GET /sales over 100,000 sales (20,000
//            quick) (probe only)
//   view     GET /shop-view of one day, tag known, over N and 10 N sales
//
// Targets: read, lookup >= 0.2 of bare; lookup at 50,000 products within
// 1.2x of lookup at 10,000; sale >= 0.4 of its bare-transaction baseline;
// checkout p95 under every load <= 5x its p95 under the bare load; the day's
// view within 1.5x between N and 10 N sales (N = 100,000; 10,000 with
// KR_BENCH_QUICK=1, which keeps the run short). KR_BENCH_NO_ADDRESS_CAP=1
// runs without the per-address connection cap, to compare with a run with it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/server/lan_server.h"
#include "bench/bench_till.h"
#include "db/auth/signing_secret.h"
#include "db/events/domain_events.h"
#include "db/pos_options/pos_options.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr int kConnections = 20;

struct LanTill : kr::bench::LanSellingTill {
  LanTill() : LanSellingTill("kr-bench-lan-", "machine-bench-lan1") {}
};

// A bare Beast handler: one thread per connection, the same reply bytes,
// and when given a piece of work run for every request.
class BareServer {
 public:
  explicit BareServer(std::string body, std::function<void()> work = {})
      : body_(std::move(body)), work_(std::move(work)) {
    acceptor_.open(tcp::v4());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    accept_thread_ = std::thread([this] {
      while (true) {
        beast::error_code ec;
        tcp::socket s(ioc_);
        acceptor_.accept(s, ec);
        if (ec || stop_) return;
        workers_.emplace_back([this, s = std::move(s)]() mutable { serve(std::move(s)); });
      }
    });
  }
  ~BareServer() {
    stop_ = true;
    beast::error_code ec;
    tcp::socket poke(ioc_);
    poke.connect(acceptor_.local_endpoint(), ec);
    accept_thread_.join();
    for (auto& w : workers_) w.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  void serve(tcp::socket s) {
    beast::flat_buffer buf;
    while (true) {
      http::request<http::string_body> req;
      beast::error_code ec;
      http::read(s, buf, req, ec);
      if (ec) return;
      if (work_) work_();
      http::response<http::string_body> res{http::status::ok, 11};
      res.set(http::field::content_type, "application/json");
      res.set("access-control-allow-origin", "*");
      res.body() = body_;
      res.prepare_payload();
      http::write(s, res, ec);
      if (ec) return;
    }
  }
  std::string body_;
  std::function<void()> work_;
  asio::io_context ioc_;
  tcp::acceptor acceptor_{ioc_};
  std::atomic<bool> stop_{false};
  std::thread accept_thread_;
  std::vector<std::thread> workers_;
};

struct Request {
  http::verb verb = http::verb::get;
  std::string target;
  std::string body;
};

// `connections` keep-alive clients sending `make` for `seconds`; requests/s.
double load(std::uint16_t port, int connections, double seconds, const std::string& token,
            const std::function<Request(int, long)>& make) {
  std::atomic<long> done{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < connections; ++c) {
    clients.emplace_back([&, c] {
      asio::io_context ioc;
      tcp::socket s(ioc);
      s.connect({asio::ip::make_address("127.0.0.1"), port});
      beast::flat_buffer buf;
      for (long i = 0; !stop; ++i) {
        Request r = make(c, i);
        http::request<http::string_body> req{r.verb, r.target, 11};
        req.set(http::field::host, "127.0.0.1");
        req.set(http::field::host, "127.0.0.1");
  req.set(http::field::authorization, "Bearer " + token);
        if (r.verb != http::verb::get) {
          req.set(http::field::content_type, "application/json");
          req.body() = std::move(r.body);
          req.prepare_payload();
        }
        http::write(s, req);
        http::response_parser<http::string_body> parser;
        parser.body_limit(1u << 30);
        http::read(s, buf, parser);
        const auto res = parser.release();
        if (res.result_int() != 200) {
          std::fprintf(stderr, "unexpected %u: %s\n", res.result_int(), res.body().c_str());
          std::exit(1);
        }
        done.fetch_add(1);
      }
    });
  }
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long count = done.load();
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  stop = true;
  for (auto& t : clients) t.join();
  return static_cast<double>(count) / elapsed;
}

// One reply body of the server.
std::string fetch(std::uint16_t port, const std::string& target, const std::string& token) {
  asio::io_context ioc;
  tcp::socket s(ioc);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::authorization, "Bearer " + token);
  http::write(s, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(s, buf, res);
  return res.body();
}

// Checkout latencies (ms) of the probe while `work` runs.
struct Probe {
  LanTill& till;
  int next = 0;
  double p95_during(const std::function<void()>& work) {
    std::atomic<bool> stop{false};
    std::vector<double> ms;
    std::thread probe([&] {
      while (!stop) {
        const auto t0 = Clock::now();
        till.run("sales_finalize_register_checkout", till.sale(next++));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    work();
    stop = true;
    probe.join();
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[static_cast<std::size_t>(0.95 * static_cast<double>(ms.size() - 1))];
  }
};

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const double seconds = quick ? 1.5 : 5.0;
  LanTill till;
  // KR_BENCH_NO_ADDRESS_CAP=1 lifts the per-address connection cap, for a
  // run that shows what the cap costs (the loads connect from one address).
  kr::bench::TillLanServer server(till.app, 2, [](kr::app::server::LanServerOptions& options) {
    if (std::getenv("KR_BENCH_NO_ADDRESS_CAP") != nullptr) options.connections_per_address = 1 << 20;
  });

  // The bare handler answers exactly the route's bytes.
  BareServer bare(fetch(server.port(), "/events", till.token));

  Probe probe{till};
  double bare_rate = 0, read_rate = 0;
  const auto events = [](int, long) { return Request{http::verb::get, "/events", {}}; };
  const double p95_bare = probe.p95_during([&] { bare_rate = load(bare.port(), kConnections, seconds, till.token, events); });
  const double p95_read = probe.p95_during([&] { read_rate = load(server.port(), kConnections, seconds, till.token, events); });

  // Lookup: one product by id among many, the catalogue growing from 10,000
  // to 50,000 products (a batch on every tenth, for the weighted price).
  const auto add_products = [&](int from, int to) {
    till.db->run([&](kr::db::Connection& c) {
      c.execute("BEGIN");
      for (int i = from; i < to; ++i) {
        const std::string id = "q" + std::to_string(i);
        c.execute("INSERT INTO products (id, name, price, stock, cost) VALUES (?1, ?2, 4, 10, 2)",
                  {id, "Article " + id});
        if (i % 10 == 0)
          c.execute("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, "
                    "sale_price, created_at) VALUES (?1, 10, 10, 2, 5, '2024-01-01T00:00:00Z')",
                    {id});
      }
      c.execute("COMMIT");
    });
  };
  const auto set_weighted = [&](bool on) {
    auto o = kr::pos::pos_options_read(*till.db);
    o.weighted_average_pricing = on;
    kr::pos::pos_options_write(*till.db, o);
  };
  // Rate of reading `prefix` + i (i below n) against the bare handler
  // answering the bytes of `prefix` + 0.
  const auto lookup_ratio = [&](const std::string& prefix, int n) {
    const auto ids = [&prefix, n](int c, long i) {
      return Request{http::verb::get, prefix + std::to_string((c * 7919 + i * 10) % n), {}};
    };
    BareServer same(fetch(server.port(), prefix + "0", till.token));
    const double bare_rate_here = load(same.port(), kConnections, seconds, till.token, ids);
    return load(server.port(), kConnections, seconds, till.token, ids) / bare_rate_here;
  };
  double lookup[2][2] = {};  // [10k, 50k][off, on]
  const int sizes[2] = {10000, 50000};
  for (int n = 0; n < 2; ++n) {
    add_products(n == 0 ? 0 : sizes[0], sizes[n]);
    for (int w = 0; w < 2; ++w) {
      set_weighted(w == 1);
      lookup[n][w] = lookup_ratio("/products/q", sizes[n]);
    }
  }
  set_weighted(false);
  till.db->run([&](kr::db::Connection& c) {
    c.execute("BEGIN");
    for (int i = 0; i < 50000; ++i)
      c.execute("INSERT INTO contacts (id, type, name) VALUES (?1, 'client', ?2)",
                {"k" + std::to_string(i), "Client " + std::to_string(i)});
    c.execute("COMMIT");
  });
  const double contact_lookup = lookup_ratio("/contacts/k", 50000);

  // History: 100,000 events, two readers paging through them 1,000 at a time.
  till.db->run([](kr::db::Connection& c) {
    c.execute("BEGIN");
    for (int i = 0; i < 100000; ++i)
      c.execute("INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) "
                "VALUES ('stock', 'adjusted', ?1, 'manager-1', '2024-05-01T10:00:00+00:00')",
                {"p" + std::to_string(i % 5 + 1)});
    c.execute("COMMIT");
  });
  const auto pages = [](int c, long i) {
    return Request{http::verb::get, "/events?limit=1000&after=" + std::to_string(((c * 50 + i) % 100) * 1000), {}};
  };
  double history_rate = 0;
  const double p95_history = probe.p95_during([&] { history_rate = load(server.port(), 2, seconds, till.token, pages); });

  // Sale: 20 connections posting 5-line cash sales, each its own id.
  std::atomic<long> sale_ids{0};
  const auto sales = [&](int, long) {
    return Request{http::verb::post, "/sales", LanTill::lan_sale("lan-" + std::to_string(sale_ids.fetch_add(1)))};
  };
  std::string sale_reply;
  {
    asio::io_context ioc;
    tcp::socket s(ioc);
    s.connect({asio::ip::make_address("127.0.0.1"), server.port()});
    http::request<http::string_body> req{http::verb::post, "/sales", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::authorization, "Bearer " + till.token);
    req.set(http::field::content_type, "application/json");
    req.body() = LanTill::lan_sale("lan-first");
    req.prepare_payload();
    http::write(s, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res);
    if (res.result_int() != 200) {
      std::fprintf(stderr, "POST /sales: %u %s\n", res.result_int(), res.body().c_str());
      return 1;
    }
    sale_reply = res.body();
  }
  // The same rows in one bare transaction: the sale, its cash, five lines of
  // stock and batches, the drawer and the two events.
  std::atomic<long> bare_ids{0};
  BareServer bare_tx(sale_reply, [&] {
    const std::string id = "bare-" + std::to_string(bare_ids.fetch_add(1));
    till.db->transact([&](kr::db::Connection& c) {
      c.execute("INSERT INTO sales (id, timestamp, items_json, subtotal, total, payment_method, cashier_id, "
                "cashier_name, register_id, business_date, session_id, shift_id) VALUES (?1, "
                "'2024-05-01T10:00:00Z', ?2, 50, 50, 'cash', 'manager-1', 'Admin', ?3, '2024-05-01', 'ws1', 'sh1')",
                {id, std::string(400, ' '), till.register_id});
      c.execute("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
                "session_id, source_id) VALUES (?1, 'sale', 50, 't', 'kr:note.mobile-sale', 'manager-1', 'Admin', "
                "?2, 'ws1', ?3)",
                {"cash-for-" + id, till.register_id, id});
      for (int i = 1; i <= 5; ++i) {
        const std::string p = "p" + std::to_string(i);
        c.execute("UPDATE products SET stock = stock - 1 WHERE id = ?1", {p});
        c.execute("UPDATE inventory_batches SET remaining_quantity = remaining_quantity - 1 WHERE product_id = ?1",
                  {p});
      }
      c.execute("UPDATE work_sessions SET expected_cash = expected_cash + 50, sales_total = sales_total + 50 "
                "WHERE id = 'ws1'");
      c.execute("INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) VALUES "
                "('sales', 'created', ?1, 'manager-1', 't'), ('stock', 'changed', ?1, 'manager-1', 't')",
                {id});
    });
  });
  double bare_tx_rate = 0, sale_rate = 0;
  const double p95_bare_tx =
      probe.p95_during([&] { bare_tx_rate = load(bare_tx.port(), kConnections, seconds, till.token, sales); });
  const double p95_sale =
      probe.p95_during([&] { sale_rate = load(server.port(), kConnections, seconds, till.token, sales); });

  // Sales history: 100,000 sales, two readers looping over the whole list.
  const int history_sales = quick ? 20000 : 100000;
  till.db->run([&](kr::db::Connection& c) {
    c.execute("BEGIN");
    for (int i = 0; i < history_sales; ++i)
      c.execute("INSERT INTO sales (id, timestamp, business_date, items_json, total, payment_method) VALUES (?1, ?2, "
                "'2023-01-01', '[]', 10, 'card')",
                {"h" + std::to_string(i), "2023-01-01T10:00:00." + std::to_string(100000 + i) + "Z"});
    c.execute("COMMIT");
  });
  const auto all_sales = [](int, long) { return Request{http::verb::get, "/sales", {}}; };
  double sales_history_rate = 0;
  const double p95_sales_history =
      probe.p95_during([&] { sales_history_rate = load(server.port(), 2, seconds, till.token, all_sales); });

  // The day's view, its tag known, as the history grows tenfold.
  const int base = quick ? 10000 : 100000;
  auto add_days = [&](int from, int to) {
    till.db->run([&](kr::db::Connection& c) {
      c.execute("BEGIN");
      for (int i = from; i < to; ++i) {
        const std::string day = "2022-" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "-1" +
                                std::to_string(i % 9);
        c.execute("INSERT INTO sales (id, timestamp, business_date, items_json, total, payment_method) VALUES (?1, "
                  "?2, ?3, '[]', 10, 'card')",
                  {"v" + std::to_string(i), day + "T09:00:00Z", day});
      }
      c.execute("COMMIT");
    });
  };
  auto view_ms = [&] {
    const std::string base_target = "/shop-view?from=2024-05-01";
    std::string tag;
    {
      asio::io_context ioc;
      tcp::socket s(ioc);
      s.connect({asio::ip::make_address("127.0.0.1"), server.port()});
      http::request<http::empty_body> req{http::verb::get, base_target, 11};
      req.set(http::field::host, "127.0.0.1");
      req.set(http::field::authorization, "Bearer " + till.token);
      http::write(s, req);
      beast::flat_buffer buf;
      http::response_parser<http::string_body> parser;
      parser.body_limit(1u << 30);
      http::read(s, buf, parser);
      tag = json::parse(parser.get().body())["tag"];
    }
    const double rate =
        load(server.port(), 1, seconds / 2, till.token,
             [&](int, long) { return Request{http::verb::get, base_target + "&known=" + tag, {}}; });
    return 1000.0 / rate;
  };
  add_days(0, base);
  const double view_small = view_ms();
  add_days(base, 10 * base);
  const double view_large = view_ms();

  const double worst = std::max({p95_read, p95_history, p95_sale, p95_sales_history});
  std::printf("bare: %.0f req/s; read: %.0f req/s; history: %.1f pages/s (1,000 events each)\n", bare_rate, read_rate,
              history_rate);
  std::printf("sale: %.0f sales/s; bare transaction: %.0f sales/s; GET /sales over %d: %.2f lists/s\n",
              sale_rate, bare_tx_rate, history_sales, sales_history_rate);
  std::printf("shop view of a day, tag known: %.2f ms over %d sales, %.2f ms over %d sales\n", view_small, base,
              view_large, 10 * base);
  std::printf("checkout p95: bare load %.2f ms; read load %.2f ms; history %.2f ms; bare tx %.2f ms; sale %.2f ms; "
              "sales history %.2f ms\n",
              p95_bare, p95_read, p95_history, p95_bare_tx, p95_sale, p95_sales_history);
  std::printf("lookup/bare: 10,000 products %.2f (weighted %.2f); 50,000 products %.2f (weighted %.2f); "
              "50,000 contacts %.2f\n",
              lookup[0][0], lookup[0][1], lookup[1][0], lookup[1][1], contact_lookup);
  const double lookup_worst = std::min({lookup[0][0], lookup[0][1], lookup[1][0], lookup[1][1]});
  const double growth = std::max(lookup[0][0] / lookup[1][0], lookup[0][1] / lookup[1][1]);
  std::printf("lan_load: read/bare %.2f; lookup/bare %.2f; lookup 10k/50k %.2f; sale/bare-tx %.2f; view 10N/N %.2f; "
              "checkout p95 worst/bare-load %.2f\n",
              read_rate / bare_rate, lookup_worst, growth, sale_rate / bare_tx_rate, view_large / view_small,
              p95_bare > 0 ? worst / p95_bare : 0.0);
  return 0;
}
