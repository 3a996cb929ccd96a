// What a phone or another till waits for on the LAN, against the nearest
// physical limit measured in the same run: 20 keep-alive connections of a
// Beast client hammer the LAN server, and the same client hammers a bare
// Beast handler on as many I/O threads as the server's that answers the same
// bytes with no layers, no pool and no database. Meanwhile a probe runs the
// till's own checkout through the dispatcher every 5 ms: the LAN load must
// not starve the till.
//
//   read     GET /events, a page of one event
//   lookup   GET /products/{id} over 10,000 and 50,000 products (two tills of
//            their own), weighted pricing off and on (each against a bare
//            handler answering the same product's bytes); GET /contacts/{id}
//            over 50,000 contacts
//   sale     POST /sales, 5 lines, against a bare handler that writes the
//            same rows in one bare transaction and answers the same bytes
//   history  2 connections paging 1,000 of 100,000 events (probe only)
//   sales    2 connections looping GET /sales over 100,000 sales (20,000
//            quick) (probe only)
//   view     GET /shop-view of one day, tag known, over N and 10 N sales of
//            history (two tills holding the same day, with the change
//            journal), the two servers' poll rates compared
//
//   writers  4 connections posting sales one after the other (as four phones
//            selling at once), against the till's checkout with nothing else
//
// The machine is shared, so every comparison is taken in rounds whose
// windows alternate (a b, b a, ...): a ratio is the median of the rounds'
// ratios, a percentile is over the samples of all of its side's windows,
// and a moment of load falls on both sides of a comparison alike. The
// comparisons with no probe beside them (the look-ups, the day's view) take
// many windows of a tenth of a second on connections held open, in rotating
// rounds, each ratio the median over whole turns of the rotation.
//
// Targets: read, lookup >= 0.2 of bare; lookup at 50,000 products within
// 1.2x of lookup at 10,000; sale >= 0.4 of its bare-transaction baseline;
// checkout p95 under every load <= 5x its p95 under the bare load; the
// checkout's p99 with the four writers within 3x of its p99 alone; the day's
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
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/server/lan_server.h"
#include "bench/bench_till.h"
#include "bench/lan_bare.h"
#include "bench/bench_timing.h"
#include "db/auth/signing_secret.h"
#include "db/events/domain_events.h"
#include "db/pos_options/pos_options.h"
#include "db/sync/change_journal.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr int kConnections = 20;

struct LanTill : kr::bench::LanSellingTill {
  explicit LanTill(const std::string& folder = "kr-bench-lan-", const std::string& machine = "machine-bench-lan1")
      : LanSellingTill(folder, machine) {}
};

using kr::bench::BareServer;
using kr::bench::fetch;
using kr::bench::load;
using kr::bench::Request;

// Checkout latencies (ms) of the probe while `work` runs.
struct Probe {
  LanTill& till;
  int next = 0;
  // Adds the latencies of the checkouts run meanwhile to `ms`.
  void sample_during(std::vector<double>& ms, const std::function<void()>& work) {
    std::atomic<bool> stop{false};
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
  }
  double p95_during(const std::function<void()>& work) {
    std::vector<double> ms;
    sample_during(ms, work);
    return kr::bench::percentile_of(std::move(ms), 0.95);
  }
};

// Seeds products q<from> to q<to - 1> (a batch on every tenth, for the weighted
// price) into the till's file.
void add_products(LanTill& till, int from, int to) {
  till.db->run([&](kr::db::Connection& c) {
    c.execute("BEGIN");
    for (int i = from; i < to; ++i) {
      const std::string id = "q" + std::to_string(i);
      c.execute("INSERT INTO products (id, name, price, stock, cost) VALUES (?1, ?2, 4, 10, 2)", {id, "Article " + id});
      if (i % 10 == 0)
        c.execute("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, "
                  "sale_price, created_at) VALUES (?1, 10, 10, 2, 5, '2024-01-01T00:00:00Z')",
                  {id});
    }
    c.execute("COMMIT");
  });
}

void set_weighted(LanTill& till, bool on) {
  auto o = kr::pos::pos_options_read(*till.db);
  o.weighted_average_pricing = on;
  kr::pos::pos_options_write(*till.db, o);
}

}  // namespace

int main() {
  using kr::bench::in_turns;
  using kr::bench::median_of;
  using kr::bench::percentile_of;
  using kr::bench::turn_ratios;
  using kr::bench::TurnLoad;
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  // Several short windows in turns rather than one long window per side.
  const int rounds = quick ? 3 : 7;
  const double window = quick ? 0.5 : 1.0;
  // The comparisons with no probe beside them: short windows on connections
  // held open, in rotating rounds of whole turns (each side starting one).
  const int turns = quick ? 4 : 12;
  const double slice = 0.1;
  LanTill till;
  // KR_BENCH_NO_ADDRESS_CAP=1 lifts the per-address connection cap, for a
  // run that shows what the cap costs (the loads connect from one address).
  const auto tune = [](kr::app::server::LanServerOptions& options) {
    if (std::getenv("KR_BENCH_NO_ADDRESS_CAP") != nullptr) options.connections_per_address = 1 << 20;
  };
  kr::bench::TillLanServer server(till.app, 2, tune);

  // The bare handler answers exactly the route's bytes. The page is of one
  // event: the probe's checkouts add events meanwhile, and a page of all of
  // them would be a larger reply than the bare handler's.
  const std::string one_event = "/events?limit=1";
  BareServer bare(fetch(server.port(), one_event, till.token));

  Probe probe{till};
  std::vector<double> bare_rates, read_rates, read_ratios, bare_load_ms, read_load_ms;
  const auto events = [&](int, long) { return Request{http::verb::get, one_event, {}}; };
  in_turns(
      rounds,
      [&](int) {
        probe.sample_during(bare_load_ms,
                            [&] { bare_rates.push_back(load(bare.port(), kConnections, window, till.token, events)); });
      },
      [&](int) {
        probe.sample_during(read_load_ms,
                            [&] { read_rates.push_back(load(server.port(), kConnections, window, till.token, events)); });
      });
  for (int r = 0; r < rounds; ++r) read_ratios.push_back(read_rates[r] / bare_rates[r]);
  const double p95_bare = percentile_of(bare_load_ms, 0.95);
  const double p95_read = percentile_of(read_load_ms, 0.95);

  // Lookup: one product by id, in a catalogue of 10,000 and in one of 50,000,
  // each a till of its own so that the two sizes are measured in turns, and
  // each size beside a bare handler answering the same product's bytes.
  struct Catalogue {
    std::unique_ptr<LanTill> till;
    std::unique_ptr<kr::bench::TillLanServer> server;
    int size = 0;
    std::unique_ptr<BareServer> bare[2];  // the product's bytes, weighted pricing off and on
    std::vector<double> ratios[2];
  };
  Catalogue catalogues[2];
  const int sizes[2] = {10000, 50000};
  for (int n = 0; n < 2; ++n) {
    auto& cat = catalogues[n];
    cat.till = std::make_unique<LanTill>("kr-bench-lan-" + std::to_string(sizes[n]) + "-",
                                         "machine-bench-lan-" + std::to_string(sizes[n]));
    cat.size = sizes[n];
    add_products(*cat.till, 0, sizes[n]);
    cat.server = std::make_unique<kr::bench::TillLanServer>(cat.till->app, 2, tune);
    for (int w = 0; w < 2; ++w) {
      set_weighted(*cat.till, w == 1);
      cat.bare[w] = std::make_unique<BareServer>(fetch(cat.server->port(), "/products/q0", cat.till->token));
    }
  }
  // Each pricing: the four windows (each size's bare handler and its LAN
  // server) in rotating rounds of short windows on connections held open,
  // each ratio the median over whole turns of the rotation. The growth
  // compares the two LAN servers' windows of the same turns; each size's
  // ratio, its LAN windows with its bare handler's of the same turns. One
  // window of a second per side and round, a swing of the machine's load
  // took one side alone and made the growth read up to twice its value.
  const auto lookups = [](std::uint16_t port, const std::string& token, const std::string& prefix, int n) {
    return TurnLoad::Target{port, token, [prefix, n](int c, long i) {
                              return Request{http::verb::get, prefix + std::to_string((c * 7919 + i * 10) % n), {}};
                            }};
  };
  const auto windows_in_turns = [&](TurnLoad& turn, auto... sides) {
    return kr::bench::rounds_in_turns_self_timed_us(
        turns * static_cast<int>(sizeof...(sides)), [](int) {},
        [&turn, sides, slice](int) { return turn.window(sides, slice); }...);
  };
  std::vector<double> growth[2];
  for (int w = 0; w < 2; ++w) {
    for (auto& cat : catalogues) set_weighted(*cat.till, w == 1);
    const auto& small = catalogues[0];
    const auto& large = catalogues[1];
    TurnLoad turn({lookups(small.bare[w]->port(), small.till->token, "/products/q", small.size),
                   lookups(small.server->port(), small.till->token, "/products/q", small.size),
                   lookups(large.server->port(), large.till->token, "/products/q", large.size),
                   lookups(large.bare[w]->port(), large.till->token, "/products/q", large.size)},
                  kConnections);
    const auto rates = windows_in_turns(turn, std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3});
    catalogues[0].ratios[w] = turn_ratios(rates[1], rates[0], 4);
    catalogues[1].ratios[w] = turn_ratios(rates[2], rates[3], 4);
    growth[w] = turn_ratios(rates[1], rates[2], 4);
  }
  double lookup[2][2] = {};  // [10k, 50k][off, on]
  for (int n = 0; n < 2; ++n)
    for (int w = 0; w < 2; ++w) lookup[n][w] = median_of(catalogues[n].ratios[w]);
  catalogues[0] = {};
  catalogues[1] = {};

  till.db->run([&](kr::db::Connection& c) {
    c.execute("BEGIN");
    for (int i = 0; i < 50000; ++i)
      c.execute("INSERT INTO contacts (id, type, name) VALUES (?1, 'client', ?2)",
                {"k" + std::to_string(i), "Client " + std::to_string(i)});
    c.execute("COMMIT");
  });
  std::vector<double> contact_ratios;
  {
    BareServer same(fetch(server.port(), "/contacts/k0", till.token));
    TurnLoad turn({lookups(same.port(), till.token, "/contacts/k", 50000),
                   lookups(server.port(), till.token, "/contacts/k", 50000)},
                  kConnections);
    const auto rates = windows_in_turns(turn, std::size_t{0}, std::size_t{1});
    contact_ratios = turn_ratios(rates[1], rates[0], 2);
  }
  const double contact_lookup = median_of(contact_ratios);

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
  const double p95_history =
      probe.p95_during([&] { history_rate = load(server.port(), 2, rounds * window, till.token, pages); });

  // Sale: 20 connections posting 5-line cash sales, each its own id.
  std::atomic<long> sale_ids{0};
  const auto sales = [&](int, long) {
    return Request{http::verb::post, "/sales", LanTill::lan_sale("lan-" + std::to_string(sale_ids.fetch_add(1)))};
  };
  std::string sale_reply;
  {
    kr::bench::LanClient client(server.port(), till.token);
    auto [status, body] = client.send(http::verb::post, "/sales", LanTill::lan_sale("lan-first"));
    if (status != 200) {
      std::fprintf(stderr, "POST /sales: %u %s\n", status, body.c_str());
      return 1;
    }
    sale_reply = std::move(body);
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
  // In turns, as the two write the same tables of one growing file.
  std::vector<double> bare_tx_rates, sale_rates, sale_ratios, bare_tx_ms, sale_ms;
  in_turns(
      rounds,
      [&](int) {
        probe.sample_during(bare_tx_ms,
                            [&] { bare_tx_rates.push_back(load(bare_tx.port(), kConnections, window, till.token, sales)); });
      },
      [&](int) {
        probe.sample_during(sale_ms,
                            [&] { sale_rates.push_back(load(server.port(), kConnections, window, till.token, sales)); });
      });
  for (int r = 0; r < rounds; ++r) sale_ratios.push_back(sale_rates[r] / bare_tx_rates[r]);
  const double p95_bare_tx = percentile_of(bare_tx_ms, 0.95);
  const double p95_sale = percentile_of(sale_ms, 0.95);

  // Writers side by side: four clients posting sales one after the other,
  // as four phones selling at once do, against the till's checkout alone;
  // the windows in turns, each side's p99 over all of its windows.
  std::vector<double> alone_ms, four_ms, four_rates;
  const double p99_window = quick ? 1.0 : 2.0;
  in_turns(
      rounds,
      [&](int) {
        probe.sample_during(alone_ms, [&] { std::this_thread::sleep_for(std::chrono::duration<double>(p99_window)); });
      },
      [&](int) {
        probe.sample_during(four_ms,
                            [&] { four_rates.push_back(load(server.port(), 4, p99_window, till.token, sales)); });
      });
  const double p99_alone = percentile_of(alone_ms, 0.99);
  const double p99_four = percentile_of(four_ms, 0.99);
  const double four_rate = median_of(four_rates);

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
  const double p95_sales_history = probe.p95_during(
      [&] { sales_history_rate = load(server.port(), 2, rounds * window, till.token, all_sales); });

  // The day's view, its tag known, over N and 10 N sales of history: two
  // tills holding the same day, with the change journal the program installs
  // at every start (a phone's poll asks it whether anything changed), the
  // two measured in turns.
  const int base = quick ? 10000 : 100000;
  struct History {
    std::unique_ptr<LanTill> till;
    std::unique_ptr<kr::bench::TillLanServer> server;
    std::string target;
  };
  History histories[2];
  for (int n = 0; n < 2; ++n) {
    auto& h = histories[n];
    const int sales_before = n == 0 ? base : 10 * base;
    h.till = std::make_unique<LanTill>("kr-bench-lan-view" + std::to_string(n) + "-",
                                       "machine-bench-lan-view" + std::to_string(n));
    kr::db::install_change_journal(*h.till->db);
    h.till->db->run([&](kr::db::Connection& c) {
      c.execute("BEGIN");
      for (int i = 0; i < sales_before + 2000; ++i) {
        const std::string day = i >= sales_before ? std::string("2024-05-01")
                                                  : "2022-" + std::string(i % 12 < 9 ? "0" : "") +
                                                        std::to_string(i % 12 + 1) + "-1" + std::to_string(i % 9);
        c.execute("INSERT INTO sales (id, timestamp, business_date, items_json, total, payment_method) VALUES (?1, "
                  "?2, ?3, '[]', 10, 'card')",
                  {"v" + std::to_string(i), day + "T09:00:00Z", day});
      }
      c.execute("COMMIT");
    });
    h.server = std::make_unique<kr::bench::TillLanServer>(h.till->app, 2, tune);
    const std::string base_target = "/shop-view?from=2024-05-01";
    kr::bench::LanClient client(h.server->port(), h.till->token);
    auto [status, body] = client.send(http::verb::get, base_target);
    if (status != 200) {
      std::fprintf(stderr, "GET /shop-view: %u %s\n", status, body.c_str());
      return 1;
    }
    h.target = base_target + "&known=" + json::parse(body)["tag"].get<std::string>();
  }
  // The two servers are loaded in windows in turns, as the look-ups are, and
  // the growth is the ratio of their poll rates turn by turn. A poll on
  // one idle connection takes two thread wake-ups for a fraction of a
  // millisecond of work, so its latency follows where the scheduler places
  // the threads (the same code read 1.08 to 1.83 from run to run, steady
  // within each), and nothing of it follows the history.
  std::vector<double> view_growths, view_rates[2];
  {
    const auto poll = [&](int n) {
      const auto& h = histories[n];
      return TurnLoad::Target{h.server->port(), h.till->token,
                              [target = h.target](int, long) { return Request{http::verb::get, target, {}}; }};
    };
    TurnLoad turn({poll(0), poll(1)}, kConnections);
    auto rates = windows_in_turns(turn, std::size_t{0}, std::size_t{1});
    view_growths = turn_ratios(rates[0], rates[1], 2);
    view_rates[0] = std::move(rates[0]);
    view_rates[1] = std::move(rates[1]);
  }
  for (auto& h : histories) h = {};

  const double bare_rate = median_of(bare_rates), read_rate = median_of(read_rates);
  const double bare_tx_rate = median_of(bare_tx_rates), sale_rate = median_of(sale_rates);
  const double worst = std::max({p95_read, p95_history, p95_sale, p95_sales_history});
  std::printf("bare: %.0f req/s; read: %.0f req/s; history: %.1f pages/s (1,000 events each)\n", bare_rate, read_rate,
              history_rate);
  std::printf("sale: %.0f sales/s; bare transaction: %.0f sales/s; GET /sales over %d: %.2f lists/s\n",
              sale_rate, bare_tx_rate, history_sales, sales_history_rate);
  std::printf("shop view of a day, tag known: %.0f polls/s over %d sales, %.0f polls/s over %d sales\n",
              median_of(view_rates[0]), base, median_of(view_rates[1]), 10 * base);
  std::printf("checkout p95: bare load %.2f ms; read load %.2f ms; history %.2f ms; bare tx %.2f ms; sale %.2f ms; "
              "sales history %.2f ms\n",
              p95_bare, p95_read, p95_history, p95_bare_tx, p95_sale, p95_sales_history);
  std::printf("checkout p99: alone %.2f ms (%zu checkouts); with four clients posting sales %.2f ms (%zu checkouts, "
              "%.0f sales/s)\n",
              p99_alone, alone_ms.size(), p99_four, four_ms.size(), four_rate);
  std::printf("lookup/bare: 10,000 products %.2f (weighted %.2f); 50,000 products %.2f (weighted %.2f); "
              "50,000 contacts %.2f\n",
              lookup[0][0], lookup[0][1], lookup[1][0], lookup[1][1], contact_lookup);
  const auto spread = [](const char* name, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf(" %s", name);
    for (double x : v) std::printf(" %.2f", x);
    std::printf(";");
  };
  std::printf("rounds (%d of %.1f s):", rounds, window);
  spread("read/bare", read_ratios);
  spread("sale/bare-tx", sale_ratios);
  std::printf(" turns (%d of %.1f s windows):", turns, slice);
  spread("lookup 10k/50k", growth[0]);
  spread("weighted", growth[1]);
  spread("contacts", contact_ratios);
  spread("view 10N/N", view_growths);
  std::printf("\n");
  const double lookup_worst = std::min({lookup[0][0], lookup[0][1], lookup[1][0], lookup[1][1]});
  const double lookup_growth = std::max(median_of(growth[0]), median_of(growth[1]));
  const double read_ratio = median_of(read_ratios), sale_ratio = median_of(sale_ratios);
  const double view_growth = median_of(view_growths), p95_ratio = p95_bare > 0 ? worst / p95_bare : 0.0;
  const double p99_ratio = p99_alone > 0 ? p99_four / p99_alone : 0.0;
  std::printf("lan_load: read/bare %.2f; lookup/bare %.2f; lookup 10k/50k %.2f; sale/bare-tx %.2f; view 10N/N %.2f; "
              "checkout p95 worst/bare-load %.2f; checkout p99 four writers/alone %.2f\n",
              read_ratio, lookup_worst, lookup_growth, sale_ratio, view_growth, p95_ratio, p99_ratio);
  const bool met = read_ratio >= 0.2 && lookup_worst >= 0.2 && contact_lookup >= 0.2 && lookup_growth <= 1.2 &&
                   sale_ratio >= 0.4 && view_growth <= 1.5 && p95_ratio <= 5.0 && p99_ratio <= 3.0;
  return met ? 0 : 1;
}
