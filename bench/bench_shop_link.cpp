// What a member till of a linked shop waits for: a 5-line cash checkout (as
// the front end sends it, through the dispatcher) on the member's TLS
// connection to the host's own PostgreSQL server, pinned to the host's
// certificate, over 127.0.0.1. Limits measured in the same run on the same
// server: a bare libpq transaction writing the same rows on a TLS connection
// of its own (target: the checkout at least 0.35 of its rate), and the same
// checkout on the host's own plain loopback connection (target: the member
// at least 0.8 of the host's rate). The three run in turns, so that a slow
// moment of a busy machine weighs on all alike. Also: the time to open a join envelope
// (one Argon2id of the code), which is what a joining PC waits for before it
// tries the host's database.
//
// The server is a real cluster of this machine's PostgreSQL programs, made
// in a temporary folder (run as root, it runs as KR_POSTGRES_RUN_AS or
// "postgres"). KR_BENCH_QUICK=1 runs a short version (well under 20 s).
//
// Last line: "shop_link: member checkout/bare TLS tx R; member/host checkout
// T; envelope open E ms".
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "app/command/dispatcher.h"
#include "app/shop/join_envelope.h"
#include "app/shop/link_state.h"
#include "app/shop/local_postgres.h"
#include "app/shop/shop_certificate.h"
#include "app/shop/shop_host.h"
#include "app/shop/shop_urls.h"
#include "db/config/atomic_file.h"
#include "db/error.h"
#include "db/events/domain_events.h"
#include "db/open/connect_postgres.h"
#include "db/open/open_database.h"
#include "db/registers/binding_state.h"
#include "db/sales/receipt_code.h"
#include "db/secrets/fake_sealer.h"
#include "db/util/clock.h"
#include "db/users/accounts_start_step.h"
#include "tests/support/ports.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

const std::string kSecretHex(64, 'a');

// A till of the shop on one connection URL: its own register, five articles
// with stock, an open day and an active session.
struct PgTill {
  kr::ScopedClock clock{[start = std::chrono::system_clock::now()] {
    return std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{10} +
           (std::chrono::system_clock::now() - start);
  }};
  kr::secrets::FakeSealer sealer{"bench-pc"};
  kr::app::EventBus events;
  kr::app::App app{events};
  std::shared_ptr<kr::db::DbState> db;
  std::unique_ptr<kr::app::Dispatcher> dispatcher;
  std::string token, register_id;

  PgTill(const std::string& url, const fs::path& folder) {
    kr::db::PostgresTarget target{url};
    db = std::make_shared<kr::db::DbState>(
        kr::db::ResolvedDbConfig{{}, target, kr::db::DatabaseConfigSource::SavedFile}, kr::db::open_database(target));
    app.manage(db);
    auto sources = std::make_shared<kr::app::AuthSources>();
    sources->sealer = &sealer;
    sources->auth_secret_env = [] { return std::optional<std::string>(kSecretHex); };
    sources->data_dir = folder;
    app.manage(sources);
    {
      kr::app::AuthCall call(app);
      kr::users::accounts_start_step(call.state());
      db->run([](kr::db::Connection& c) { c.execute("UPDATE users SET passkey_seeded = 0"); });
    }
    auto binding = kr::registers::establish_register_binding(*db, "machine-bench-shop-link", false, nullptr);
    app.manage(std::make_shared<kr::registers::RegisterBindingState>(binding));
    register_id = binding.binding ? binding.binding->register_id : std::string();
    dispatcher = std::make_unique<kr::app::Dispatcher>(kr::app::build_command_table(), app);
    token = json::parse(run("auth_login", {{"passkey", "6829"}}))["token"];
    db->run([&](kr::db::Connection& c) {
      for (int i = 1; i <= 5; ++i) {
        const std::string id = "p" + std::to_string(i);
        c.execute("INSERT INTO products (id, name, stock, cost) VALUES ($1, $2, 1e9, 9)", {id, "Article " + id});
        c.execute("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, "
                  "created_at) VALUES ($1, 1e9, 1e9, 9, '2024-01-01T00:00:00Z')",
                  {id});
      }
      c.execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
                "opened_at, status) VALUES ('sh1', $1, '2024-05-01', 'manager-1', 'Admin', 't', 'open')",
                {register_id});
      c.execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
                "opening_cash, expected_cash) VALUES ('ws1', 'manager-1', 'Admin', $1, '2024-05-01', 't', 'active', "
                "0, 0)",
                {register_id});
    });
  }

  std::string run(const std::string& name, const json& args) {
    const kr::app::CommandCall call{name, kr::app::Payload::of_json(args), "main"};
    auto r = dispatcher->run_now(*dispatcher->table().find(name), call);
    if (!r.ok) {
      std::fprintf(stderr, "%s failed: %s\n", name.c_str(), r.body.c_str());
      std::exit(1);
    }
    return r.body;
  }
};

json checkout_args(const std::string& id, const std::string& token) {
  json items = json::array();
  for (int i = 1; i <= 5; ++i)
    items.push_back({{"id", "p" + std::to_string(i)}, {"name", "Article p" + std::to_string(i)}, {"quantity", 1},
                     {"price", 10}});
  json sale = {{"id", id}, {"items", items}, {"subtotal", 50}, {"discount", 0}, {"total", 50},
               {"paymentMethod", "cash"}, {"clientNumber", 1}, {"cashierName", "Admin"},
               {"cashierId", "manager-1"}, {"businessDate", "2024-05-01"}, {"sessionId", "ws1"}};
  json session = {{"registerId", "r"}, {"activeClient", 1}, {"discount", 0},
                  {"clientCarts", json::object()}, {"updatedAt", "t"}};
  return {{"payload", {{"sale", sale}, {"session", session}, {"authToken", token}}}};
}

// Seconds for `n` checkouts numbered from `first`.
double checkout_seconds(PgTill& till, int first, int n, const std::string& tag) {
  std::vector<json> args;
  for (int i = first; i < first + n; ++i) args.push_back(checkout_args(tag + "-" + std::to_string(i), till.token));
  const auto t0 = Clock::now();
  for (const auto& a : args) till.run("sales_finalize_register_checkout", a);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The rows one checkout writes, in one transaction on a TLS connection of
// its own, statements prepared once. Seconds for `n` of them from `first`.
struct Bare {
  std::unique_ptr<kr::db::PgConnection> c;
  std::string register_id;
  std::string items;
  Bare(const std::string& url, std::string reg) : c(kr::db::connect_postgres(url)), register_id(std::move(reg)) {
    kr::db::Transaction setup(*c);
    kr::db::ensure_domain_events_pg_tx(*c);
    setup.commit();
    json lines = json::array();
    for (int i = 1; i <= 5; ++i)
      lines.push_back({{"id", "p" + std::to_string(i)}, {"name", "Article p" + std::to_string(i)}, {"quantity", 1},
                       {"price", 10}, {"cost", 9}, {"stockTracked", true}});
    items = lines.dump();
  }
  double seconds(int first, int n) {
    const std::string ts = "2024-05-01T10:00:00.000Z";
    const auto t0 = Clock::now();
    for (int i = first; i < first + n; ++i) {
      const std::string id = "bare-" + std::to_string(i);
      kr::db::Transaction tx(*c);
      c->execute("INSERT INTO sales (id, timestamp, register_id, business_date, session_id, shift_id, items_json, "
                 "subtotal, discount, discount_type, total, payment_method, client_number, cashier_name, cashier_id, "
                 "client_id, refunded_items_json, fully_refunded, stamp_duty) VALUES ($1, $2, $3, '2024-05-01', "
                 "'ws1', 'sh1', $4, 50, 0, NULL, 50, 'cash', 1, 'Admin', 'manager-1', NULL, NULL, NULL, 0)",
                 {id, ts, register_id, items});
      for (int k = 1; k <= 5; ++k) {
        const std::string p = "p" + std::to_string(k);
        c->execute("UPDATE products SET stock = stock - 1 WHERE id = $1", {p});
        c->execute("UPDATE inventory_batches SET remaining_quantity = remaining_quantity - 1 WHERE product_id = $1",
                   {p});
      }
      c->execute("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
                 "business_date, session_id, shift_id, source_id) VALUES ($1, 'sale', 50, $2, 'kr:note.sale', "
                 "'manager-1', 'Admin', $3, '2024-05-01', 'ws1', 'sh1', $4)",
                 {"cash-for-" + id, ts, register_id, id});
      c->execute("UPDATE work_sessions SET sales_total = sales_total + 50, expected_cash = expected_cash + 50 "
                 "WHERE id = 'ws1'");
      c->execute("INSERT INTO register_sessions (register_id, active_client, discount, client_carts_json, updated_at) "
                 "VALUES ($1, 1, 0, '{}', $2) ON CONFLICT(register_id) DO UPDATE SET updated_at = excluded.updated_at",
                 {register_id, ts});
      for (const char* domain : {"sales", "stock"}) {
        c->execute("INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) "
                   "VALUES ($1, 'created', $2, 'manager-1', $3)",
                   {std::string(domain), id, ts});
      }
      tx.commit();
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }
};

double envelope_open_ms() {
  const kr::shop::JoinTicket ticket{"Épicerie", 54329, "p", kSecretHex, kr::shop::make_shop_certificate().certificate_pem};
  const auto envelope = kr::shop::seal_join_envelope(ticket, "ABCD-EFGH-JKMN-PQRS");
  const int runs = 3;
  const auto t0 = Clock::now();
  for (int i = 0; i < runs; ++i) kr::shop::open_join_envelope(envelope, "abcd efgh jkmn pqrs");
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / runs;
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int n = quick ? 150 : 1500;
  const auto programs = kr::shop::find_postgres_programs(std::nullopt, true);
  if (!programs) {
    std::fprintf(stderr, "[shop_link] no PostgreSQL server programs on this machine: skipped\n");
    return 77;
  }
  const fs::path dir = fs::temp_directory_path() / fmt::format("kr-bench-shop-link-{}", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0711);  // the server's account passes through when run as root
  const std::uint16_t port = kr::test::closed_port();
  const kr::shop::LocalPostgres server{*programs, dir / "shop-db", port};
  int code = 0;
  try {
    const auto cert = kr::shop::make_shop_certificate();
    const kr::shop::CertificatePair files{dir / "shop-db-cert.pem", dir / "shop-db-key.pem"};
    kr::db::write_file_atomically(files.certificate, cert.certificate_pem, 0600);
    kr::shop::hand_to_server(files.certificate);
    kr::db::write_file_atomically(files.key, cert.key_pem, 0600);
    kr::shop::hand_to_server(files.key);
    const std::string password = kr::shop::new_shop_password();
    kr::shop::shop_db_init(server, password, files);
    kr::shop::local_postgres_ensure_database(server, password, "kr_shop_host");

    kr::shop::read_shop_certificate(cert.certificate_pem);
    const std::string member_url = kr::shop::member_database_url("127.0.0.1", port, password);
    const std::string host_url = kr::shop::local_database_url(port, password, "kr_shop_host");

    // The three run in turns of a few sales each, so that a slower moment of
    // the machine weighs on all of them alike.
    PgTill member_till(member_url, dir);
    PgTill host_till(host_url, dir);
    Bare bare_tx(member_url, member_till.register_id);
    checkout_seconds(member_till, 0, 10, "warm");
    checkout_seconds(host_till, 0, 10, "warm");
    bare_tx.seconds(1000000, 10);
    const int turn = 25;
    double member_s = 0, host_s = 0, bare_s = 0;
    for (int done = 0; done < n; done += turn) {
      member_s += checkout_seconds(member_till, done, turn, "member");
      bare_s += bare_tx.seconds(done, turn);
      host_s += checkout_seconds(host_till, done, turn, "host");
    }
    const double member = n / member_s, bare = n / bare_s, host = n / host_s;
    const double open_ms = envelope_open_ms();
    std::printf("member checkout (TLS): %.0f sales/s; bare TLS transaction: %.0f/s; host checkout (loopback): %.0f/s "
                "(%d sales each)\n",
                member, bare, host, n);
    std::printf("shop_link: member checkout/bare TLS tx %.2f; member/host checkout %.2f; envelope open %.0f ms\n",
                member / bare, member / host, open_ms);
    if (member / bare < 0.35 || member / host < 0.8) {
      std::printf("shop_link: a target missed (member/bare TLS tx >= 0.35, member/host >= 0.8)\n");
      code = 1;
    }
  } catch (const kr::Error& e) {
    std::fprintf(stderr, "[shop_link] %s\n", e.what());
    code = 1;
  }
  try {
    kr::shop::local_postgres_stop(server);
  } catch (const kr::Error&) {
  }
  fs::remove_all(dir);
  return code;
}
