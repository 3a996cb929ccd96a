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

#include <nlohmann/json.hpp>

#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "app/command/dispatcher.h"
#include "app/server/lan_server.h"
#include "db/auth/signing_secret.h"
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

/** A signed-in till on its own SQLite file in a temporary folder. */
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

  SignedInTill(const std::string& folder, const std::string& machine_id) {
    dir = std::filesystem::temp_directory_path() / (folder + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::DatabaseTarget target = db::SqliteTarget{dir / "pos.sqlite"};
    db = std::make_shared<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
    app.manage(db);
    auto sources = std::make_shared<app::AuthSources>();
    sources->sealer = &sealer;
    sources->auth_secret_env = [] { return std::optional<std::string>(); };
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
    db->run([&](db::Connection& c) { raw = dynamic_cast<db::SqliteConnection&>(c).handle(); });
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
    return r.body;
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

}  // namespace kr::bench
