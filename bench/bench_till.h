#pragma once
// What the sale benchmarks share: a fresh SQLite till with the seeded
// accounts, this PC's register bound and the manager signed in, commands run
// through the dispatcher as the front end sends them, and a prepared-statement
// wrapper for the bare baselines written straight against the same file.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "app/command/dispatcher.h"
#include "app/server/lan_server.h"
#include "db/auth/signing_secret.h"
#include "db/events/domain_events.h"
#include "db/frame/sqlite_connection.h"
#include "db/open/open_database.h"
#include "db/registers/binding_state.h"
#include "db/secrets/fake_sealer.h"
#include "db/util/clock.h"
#include "db/users/accounts_start_step.h"

namespace kr::bench {

/** One prepared statement of a baseline; any failure ends the benchmark. */
struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "prepare failed: %s\n%s\n", sqlite3_errmsg(db), sql);
      std::exit(1);
    }
  }
  ~Stmt() { sqlite3_finalize(s); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& text(int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& real(int i, double v) {
    sqlite3_bind_double(s, i, v);
    return *this;
  }
  void step() {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      std::fprintf(stderr, "step failed: %s\n%s\n", sqlite3_errmsg(sqlite3_db_handle(s)), sqlite3_sql(s));
      std::exit(1);
    }
    sqlite3_reset(s);
  }
};

/**
 * A signed-in till on its own SQLite file in a temporary folder, or on a
 * shared database when given one (a PostgreSQL shop several tills sell in).
 */
struct SignedInTill {
  // The benchmarks' rows are dated 1 May 2024: the core's clock runs from that
  // morning so that the day they sell into is the day still open.
  ScopedClock clock{[start = std::chrono::system_clock::now()] {
    return std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{10} +
           (std::chrono::system_clock::now() - start);
  }};
  std::filesystem::path dir;
  secrets::FakeSealer sealer{"bench-pc"};
  app::EventBus events;
  app::App app{events};
  std::shared_ptr<db::DbState> db;
  std::unique_ptr<app::Dispatcher> dispatcher;
  std::string token, register_id;
  sqlite3* raw = nullptr;  // the file's own connection, for the baselines

  SignedInTill(const std::string& folder, const std::string& machine_id,
               std::optional<db::DatabaseTarget> shared = std::nullopt) {
    dir = std::filesystem::temp_directory_path() / (folder + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::DatabaseTarget target = shared ? *shared : db::DatabaseTarget{db::SqliteTarget{dir / "pos.sqlite"}};
    db = std::make_shared<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
    app.manage(db);
    auto sources = std::make_shared<app::AuthSources>();
    sources->sealer = &sealer;
    // Tills sharing a PostgreSQL shop share one signing key, given to each.
    sources->auth_secret_env = [shared = shared.has_value()] {
      return shared ? std::optional<std::string>(std::string(64, 'b')) : std::nullopt;
    };
    sources->data_dir = dir;
    app.manage(sources);
    {
      app::AuthCall call(app);
      users::accounts_start_step(call.state());
      // A shop whose staff have chosen their own codes.
      db->run([](db::Connection& c) { c.execute("UPDATE users SET passkey_seeded = 0"); });
    }
    auto binding = registers::establish_register_binding(*db, machine_id, false, nullptr);
    app.manage(std::make_shared<registers::RegisterBindingState>(binding));
    register_id = binding.binding ? binding.binding->register_id : std::string();
    dispatcher = std::make_unique<app::Dispatcher>(app::build_command_table(), app);
    token = nlohmann::json::parse(run("auth_login", {{"passkey", "6829"}}))["token"];
    db->run([&](db::Connection& c) {
      if (auto* lite = dynamic_cast<db::SqliteConnection*>(&c)) raw = lite->handle();
    });
  }
  ~SignedInTill() {
    dispatcher.reset();
    db.reset();
    std::filesystem::remove_all(dir);
  }
  SignedInTill(const SignedInTill&) = delete;
  SignedInTill& operator=(const SignedInTill&) = delete;

  /** Runs a command from the main window; a refusal ends the benchmark. */
  std::string run(const std::string& name, const nlohmann::json& args) {
    const app::CommandCall call{name, app::Payload::of_json(args), "main"};
    auto r = dispatcher->run_now(*dispatcher->table().find(name), call);
    if (!r.ok) {
      std::fprintf(stderr, "%s failed: %s\n", name.c_str(), r.body.c_str());
      std::exit(1);
    }
    // Moved out, as the program hands a reply on: a copy here would be a
    // second reply in the memory the benches measure.
    return std::move(r.body);
  }
};

/**
 * A signed-in till that sells on the LAN and at its own counter: five
 * articles p1..p5 in stock with a batch each, the day and the manager's
 * drawer open, an event in the journal.
 */
struct LanSellingTill : SignedInTill {
  LanSellingTill(const std::string& folder, const std::string& machine_id,
                 std::optional<db::DatabaseTarget> shared = std::nullopt)
      : SignedInTill(folder, machine_id, std::move(shared)) {
    db->run([&](db::Connection& c) {
      for (int i = 1; i <= 5; ++i) {
        const std::string id = "p" + std::to_string(i);
        c.execute(c.render("INSERT INTO products (id, name, stock, cost) VALUES ({p1}, {p2}, 1e9, 9)"),
                  {id, "Article " + id});
        c.execute(c.render("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, "
                           "unit_cost, created_at) VALUES ({p1}, 1e9, 1e9, 9, '2024-01-01T00:00:00Z')"),
                  {id});
      }
      c.execute(c.render("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
                         "opened_at, status) VALUES ('sh1', {p1}, '2024-05-01', 'manager-1', 'Admin', 't', 'open')"),
                {register_id});
      c.execute(c.render("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, "
                         "status, opening_cash, expected_cash) VALUES ('ws1', 'manager-1', 'Admin', {p1}, "
                         "'2024-05-01', 't', 'active', 0, 0)"),
                {register_id});
    });
    db::record_domain_event(*db, {db::event_kind::kStockAdjusted, "p1", "manager-1"});
    // The LAN's sales are today's: the shift and the drawer are left undated.
    db->run([&](db::Connection& c) {
      c.execute("UPDATE shifts SET business_date = '' WHERE id = 'sh1'");
      c.execute("UPDATE work_sessions SET business_date = '' WHERE id = 'ws1'");
    });
  }

  /** A 5-line cash sale as another till posts it to POST /sales. */
  static std::string lan_sale(const std::string& id) {
    using nlohmann::json;
    json items = json::array();
    for (int i = 1; i <= 5; ++i)
      items.push_back({{"product_id", "p" + std::to_string(i)}, {"name", "Article"}, {"quantity", 1},
                       {"unit_price", 10}, {"vat_rate", 0}, {"promotion_savings", 0}});
    return json{{"user_id", "manager-1"}, {"user_name", "Admin"}, {"items", items}, {"subtotal", 50},
                {"discount", 0}, {"total", 50}, {"payment_method", "cash"}, {"confirmed_no_stock", false},
                {"sale_id", id}}
        .dump();
  }

  /** The till's own checkout of a 5-line cash sale, as sales_finalize_register_checkout takes it. */
  nlohmann::json sale(int n) const {
    using nlohmann::json;
    json items = json::array();
    for (int i = 1; i <= 5; ++i)
      items.push_back({{"id", "p" + std::to_string(i)}, {"name", "Article p" + std::to_string(i)}, {"quantity", 1},
                       {"price", 10}});
    json s = {{"id", "probe-" + std::to_string(n)}, {"items", items}, {"subtotal", 50}, {"discount", 0},
              {"total", 50}, {"paymentMethod", "cash"}, {"clientNumber", 1}, {"cashierName", "Admin"},
              {"cashierId", "manager-1"}, {"businessDate", "2024-05-01"}, {"sessionId", "ws1"}};
    json session = {{"registerId", "r"}, {"activeClient", 1}, {"discount", 0},
                    {"clientCarts", json::object()}, {"updatedAt", "t"}};
    return {{"payload", {{"sale", s}, {"session", session}, {"authToken", token}}}};
  }
};

/** A till's LAN server on 127.0.0.1, on a port of its own, serving until destroyed. */
struct TillLanServer {
  app::server::LanServerState state;
  std::unique_ptr<app::server::LanServer> server;

  explicit TillLanServer(app::App& app, unsigned io_threads = 2,
                         const std::function<void(app::server::LanServerOptions&)>& tune = {}) {
    {
      app::AuthCall call(app);
      state.app = &app;
      state.signing_secret = std::make_shared<const auth::Bytes>(auth::auth_signing_secret(call.state()));
    }
    app::server::LanServerOptions options;
    options.endpoint = boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
    options.io_threads = io_threads;
    if (tune) tune(options);
    server = std::make_unique<app::server::LanServer>(state, app::server::build_lan_routes(), options);
    server->start();
  }
  ~TillLanServer() { stop(); }
  void stop() {
    if (!server) return;
    server->stop();
    server.reset();
  }
  TillLanServer(const TillLanServer&) = delete;
  TillLanServer& operator=(const TillLanServer&) = delete;
  std::uint16_t port() const { return server->port(); }
};

/** One keep-alive connection to a LAN server on 127.0.0.1, as a phone or another till holds it. */
struct LanClient {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket socket{ioc};
  boost::beast::flat_buffer buffer;
  std::string token;

  LanClient(std::uint16_t port, std::string bearer) : token(std::move(bearer)) {
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  }
  /** The reply's status and body; a broken connection ends the benchmark. */
  std::pair<unsigned, std::string> send(boost::beast::http::verb verb, const std::string& target,
                                        std::string body = {}) {
    namespace http = boost::beast::http;
    write(verb, target, std::move(body));
    boost::beast::error_code ec;
    http::response_parser<http::string_body> parser;
    parser.body_limit(std::uint64_t{1} << 32);
    http::read(socket, buffer, parser, ec);
    if (ec) broken(target, ec);
    auto res = parser.release();
    return {res.result_int(), std::move(res.body())};
  }

  /**
   * A GET whose reply is read through one small buffer and dropped, as a
   * phone on the network costs this machine nothing but the sending: the
   * status and the body's size.
   */
  std::pair<unsigned, std::size_t> drain(const std::string& target) {
    namespace http = boost::beast::http;
    write(http::verb::get, target, {});
    boost::beast::error_code ec;
    http::response_parser<http::buffer_body> parser;
    parser.body_limit(std::uint64_t{1} << 32);
    http::read_header(socket, buffer, parser, ec);
    if (ec) broken(target, ec);
    char scratch[1 << 16];
    std::size_t size = 0;
    while (!parser.is_done()) {
      parser.get().body().data = scratch;
      parser.get().body().size = sizeof scratch;
      http::read(socket, buffer, parser, ec);
      if (ec == http::error::need_buffer) ec = {};
      if (ec) broken(target, ec);
      size += sizeof scratch - parser.get().body().size;
    }
    return {parser.get().result_int(), size};
  }

 private:
  void write(boost::beast::http::verb verb, const std::string& target, std::string body) {
    namespace http = boost::beast::http;
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::authorization, "Bearer " + token);
    if (verb != http::verb::get) {
      req.set(http::field::content_type, "application/json");
      req.body() = std::move(body);
      req.prepare_payload();
    }
    boost::beast::error_code ec;
    http::write(socket, req, ec);
    if (ec) broken(target, ec);
  }
  [[noreturn]] static void broken(const std::string& target, const boost::beast::error_code& ec) {
    std::fprintf(stderr, "%s: %s\n", target.c_str(), ec.message().c_str());
    std::exit(1);
  }
};

}  // namespace kr::bench
