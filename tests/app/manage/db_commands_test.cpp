// The database management commands through the dispatcher, on a data folder
// of its own ($XDG_DATA_HOME moved to a temporary folder) with the accounts
// seeded as at start: manager passkey 6829, cashier 9473.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "app/auth/auth_context.h"
#include "app/command/dispatcher.h"
#include "db/config/config_file.h"
#include "db/frame/db_state.h"
#include "db/frame/pg_connection.h"
#include "db/open/open_database.h"
#include "db/secrets/fake_sealer.h"
#include "db/users/accounts_start_step.h"
#include "tests/support/pg.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kr::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Reply {
  bool ok;
  std::string body;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A test-server URL carrying a password (the server trusts local logins, so
// the password is accepted and ignored).
std::string with_password(const std::string& url, const std::string& password) {
  const auto at = url.find('@');
  return url.substr(0, at) + ":" + password + url.substr(at);
}

class DbCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_);
    use({config_path(), db::SqliteTarget{sqlite_path()}, db::DatabaseConfigSource::DefaultSqlite});
  }

  // Opens `config`'s target as the process's database and seeds the accounts.
  void use(db::ResolvedDbConfig config) {
    const bool shared = std::holds_alternative<db::PostgresTarget>(config.target);
    auto conn = db::open_database(config.target);
    db_ = std::make_shared<db::DbState>(std::move(config), std::move(conn));
    app_.manage(db_);
    auto sources = std::make_shared<AuthSources>();
    sources->sealer = &sealer_;
    // A shared database needs the shop's own signing secret.
    sources->auth_secret_env = [shared] {
      return shared ? std::optional<std::string>(std::string(64, 'a')) : std::optional<std::string>();
    };
    sources->data_dir = folder_;
    app_.manage(sources);
    AuthCall call(app_);
    users::accounts_start_step(call.state());
    // A shop whose staff have chosen their own codes.
    db_->run([](db::Connection& c) { c.execute("UPDATE users SET passkey_seeded = 0"); });
  }

  Reply call(const std::string& name, const json& args = json::object()) {
    std::promise<InvokeReply> p;
    auto f = p.get_future();
    dispatcher_.invoke(InvokeRequest{name, args.dump(), "main"}, [&p](InvokeReply r) { p.set_value(std::move(r)); });
    InvokeReply r = f.get();
    return {r.ok, r.body};
  }
  std::string login(const std::string& passkey) {
    return json::parse(call("auth_login", {{"passkey", passkey}}).body)["token"];
  }
  json with_token(json args, const std::string& token) {
    args["authToken"] = token;
    return args;
  }

  fs::path sqlite_path() const { return folder_ / "pos.sqlite"; }
  fs::path config_path() const { return folder_ / "database-config.json"; }
  // The reply's text: its keys come in the record's order.
  std::string status_json(const std::string& driver, bool connected, const std::string& path) const {
    return R"({"driver":")" + driver + R"(","configured":true,"connected":)" + (connected ? "true" : "false") +
           R"(,"database_path":)" + json(path).dump() + "}";
  }

  test::TempDir dir_;
  test::ScopedEnv xdg_{"XDG_DATA_HOME", dir_.path().string()};
  test::ScopedEnv database_url_{"DATABASE_URL", std::nullopt};
  test::ScopedEnv postgres_url_{"POSTGRES_URL", std::nullopt};
  fs::path folder_ = dir_ / "kavrelo";
  secrets::FakeSealer sealer_{"pc-1"};
  EventBus events_;
  App app_{events_};
  std::shared_ptr<db::DbState> db_;
  Dispatcher dispatcher_{build_command_table(), app_};
};

TEST_F(DbCommands, FreshFolderStatusAndManagement) {
  // Keys in the record's declared order: compare texts, not parsed values.
  EXPECT_EQ(call("db_status").body,
            R"({"driver":"sqlite","configured":true,"connected":true,"database_path":)" + json(sqlite_path().string()).dump() + "}");
  Reply m = call("db_get_management", {{"authToken", login("6829")}});
  ASSERT_TRUE(m.ok) << m.body;
  EXPECT_EQ(m.body, R"({"activeDriver":"sqlite","activeTarget":)" + json(sqlite_path().string()).dump() +
                        R"(,"connected":true,"source":"defaultSqlite","configFilePath":)" +
                        json(config_path().string()).dump() + R"(,"sqlitePath":)" + json(sqlite_path().string()).dump() +
                        R"(,"environmentOverride":false,"secretProtected":false,)"
                        R"("activeConfig":{"driver":"sqlite","postgresUrl":""},"draftConfig":{"driver":"sqlite","postgresUrl":""}})");
  EXPECT_FALSE(fs::exists(config_path()));
}

TEST_F(DbCommands, ManagerOnlyCommandsRefuseOthersBeforeDoingAnything) {
  write_file(folder_ / "sales.json", "[]");
  const json unreachable = {{"driver", "postgres"}, {"postgresUrl", "postgresql://kr:pw@127.0.0.1:1/shop"}};
  struct Case {
    std::string command;
    json args;
    std::string refusal;
  };
  const Case cases[] = {
      {"db_get_management", json::object(), "Seul un responsable peut consulter la configuration de production"},
      {"db_test_configuration", {{"config", unreachable}}, "Seul un responsable peut tester les identifiants de base de données"},
      {"db_save_configuration", {{"config", unreachable}}, "Seul un responsable peut remplacer les identifiants de base de données"},
      {"db_wipe", json::object(), "Seul un responsable peut réinitialiser la base de données"},
  };
  const std::string cashier = login("9473");
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, with_token(c.args, cashier)).body, c.refusal);
    EXPECT_EQ(call(c.command, with_token(c.args, "x.y.z")).body, "Session expirée ou invalide") << c.command;
    EXPECT_EQ(call(c.command, c.args).body,
              "invalid args `authToken` for command `" + c.command + "`: command " + c.command + " missing required key authToken");
  }
  // Nothing was saved, wiped or removed.
  EXPECT_FALSE(fs::exists(config_path()));
  EXPECT_TRUE(fs::exists(folder_ / "sales.json"));
  EXPECT_EQ(json::parse(call("users_list", {{"authToken", cashier}}).body).size(), 2u);
}

TEST_F(DbCommands, PlainFormFileIsShownAndRewrittenSealed) {
  write_file(config_path(), R"({"driver": "postgres", "postgresUrl": "postgresql://kr:s3cret@10.1.2.3/shop"})");
  Reply m = call("db_get_management", {{"authToken", login("6829")}});
  ASSERT_TRUE(m.ok) << m.body;
  const json r = json::parse(m.body);
  EXPECT_EQ(r["secretProtected"], true);
  EXPECT_EQ(r["source"], "defaultSqlite");
  EXPECT_EQ(r["draftConfig"], json({{"driver", "postgres"}, {"postgresUrl", ""}}));
  EXPECT_EQ(r["activeConfig"], json({{"driver", "sqlite"}, {"postgresUrl", ""}}));
  EXPECT_EQ(m.body.find("s3cret"), std::string::npos);
  const std::string file = read_file(config_path());
  EXPECT_TRUE(file.starts_with("{\n  \"version\": 1,\n  \"driver\": \"postgres\",\n  \"protectedPostgresUrl\": \"dpapi-machine:"))
      << file;
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  EXPECT_EQ(db::read_database_config_file(config_path())->postgres_url, "postgresql://kr:s3cret@10.1.2.3/shop");
}

TEST_F(DbCommands, TestAndSaveOfTheLocalFile) {
  const std::string manager = login("6829");
  Reply tested = call("db_test_configuration", {{"config", {{"driver", " SQLite "}}}, {"authToken", manager}});
  EXPECT_EQ(tested.body, status_json("sqlite", true, sqlite_path().string()));
  EXPECT_FALSE(fs::exists(config_path()));

  Reply saved = call("db_save_configuration", {{"config", {{"driver", "sqlite"}, {"postgresUrl", "x"}}}, {"authToken", manager}});
  EXPECT_EQ(saved.body, R"({"ok":true,"requiresRestart":true,"configFilePath":)" + json(config_path().string()).dump() + "}");
  EXPECT_EQ(read_file(config_path()), "{\n  \"version\": 1,\n  \"driver\": \"sqlite\",\n  \"protectedPostgresUrl\": \"\"\n}");
}

TEST_F(DbCommands, BadConfigurationsSaveNothing) {
  const std::string manager = login("6829");
  struct Case {
    json config;
    std::string error;
  };
  const std::string arg_error = "invalid args `config` for command `db_save_configuration`: ";
  const Case cases[] = {
      {{{"postgresUrl", "postgresql://h/db"}}, arg_error + "missing field `driver`"},
      {"postgresql://kr:pw@h/db", arg_error + "invalid type: string, expected struct ManagedDatabaseConfig"},
      {{{"driver", "postgres"}, {"postgresUrl", 5}}, arg_error + "invalid type: integer `5`, expected a string"},
      {{{"driver", "postgres"}, {"postgresUrl", " \t"}}, "Postgres connection URL is required."},
      {{{"driver", "mysql"}}, "Unsupported database driver."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("db_save_configuration", {{"config", c.config}, {"authToken", manager}}).body, c.error) << c.config;
  }
  EXPECT_FALSE(fs::exists(config_path()));
}

TEST_F(DbCommands, WipeEmptiesTheDataAndRemovesTheOldStorageFiles) {
  const std::string manager = login("6829");
  for (const char* name : {"shifts.json", "sessions.json", "sales.json", "cash-movements.json", "settings-store.json",
                           ".sys_metadata.key", "register-main.session.json", "other.json"}) {
    write_file(folder_ / name, "{}");
  }
  fs::create_directories(folder_ / "backups");

  Reply r = call("db_wipe", {{"authToken", manager}});
  EXPECT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "null");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder_)) left.insert(e.path().filename().string());
  EXPECT_FALSE(left.contains("register-main.session.json"));
  EXPECT_FALSE(left.contains("shifts.json"));
  EXPECT_FALSE(left.contains(".sys_metadata.key"));
  EXPECT_TRUE(left.contains("other.json"));
  EXPECT_TRUE(left.contains("backups"));
  // The accounts went with the data; the database still answers.
  EXPECT_EQ(call("users_list", {{"authToken", json::parse(call("auth_open_session").body)["token"]}}).body, "[]");
  EXPECT_EQ(call("db_status").body, status_json("sqlite", true, sqlite_path().string()));
}

TEST_F(DbCommands, AFailingWipeKeepsTheDataAndTheFiles) {
  const std::string manager = login("6829");
  write_file(folder_ / "register-main.session.json", "{}");
  db_->run([](db::Connection& c) {
    c.batch("CREATE TEMP TRIGGER refuse_wipe BEFORE DELETE ON main.users BEGIN SELECT RAISE(ABORT, 'wipe refused'); END;");
  });
  Reply r = call("db_wipe", {{"authToken", manager}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "wipe refused");
  EXPECT_TRUE(fs::exists(folder_ / "register-main.session.json"));
  EXPECT_EQ(json::parse(call("users_list", {{"authToken", manager}}).body).size(), 2u);
}

// On the shop's PostgreSQL database, chosen by the environment.
class DbCommandsPg : public DbCommands {
 protected:
  void SetUp() override {
    KR_REQUIRE_PG();
    pg_ = std::make_unique<test::PgDatabase>();
    fs::create_directories(folder_);
    url_ = with_password(pg_->url(), "s3cret");
    db::write_database_config(config_path(), {"sqlite", ""});
    use({config_path(), db::PostgresTarget{url_}, db::DatabaseConfigSource::Environment});
  }
  std::string masked() const { return with_password(pg_->url(), "***"); }

  std::unique_ptr<test::PgDatabase> pg_;
  std::string url_;
};

TEST_F(DbCommandsPg, EnvironmentSourceThenAServerGoneAway) {
  Reply m = call("db_get_management", {{"authToken", login("6829")}});
  ASSERT_TRUE(m.ok) << m.body;
  const json r = json::parse(m.body);
  EXPECT_EQ(r["activeDriver"], "postgres");
  EXPECT_EQ(r["activeTarget"], masked());
  EXPECT_EQ(r["source"], "environment");
  EXPECT_EQ(r["environmentOverride"], true);
  EXPECT_EQ(r["draftConfig"]["driver"], "sqlite");  // the saved file's, not the active one
  EXPECT_EQ(m.body.find("s3cret"), std::string::npos);

  // The database takes no new session (the program would open one again and
  // answer), and its sessions are ended: with a timeout the call waits for
  // them to end, without one it only signals them.
  auto admin = db::PgConnection::connect(*test::pg_server_url());
  admin->batch("ALTER DATABASE \"" + pg_->name() + "\" ALLOW_CONNECTIONS false");
  admin->each("SELECT pg_terminate_backend(pid, 60000) FROM pg_stat_activity "
              "WHERE datname::text = $1 AND pid <> pg_backend_pid()",
              {pg_->name()}, [](const db::Row&) {});
  EXPECT_EQ(call("db_status").body, status_json("postgres", false, masked()));
}

TEST_F(DbCommandsPg, SaveTestsTheServerFirst) {
  const std::string manager = login("6829");
  const std::string before = read_file(config_path());
  // The server refuses the login: the file stays as it was.
  std::string refused_url = pg_->url();
  refused_url.replace(refused_url.find("postgres@"), 8, "nobody_at_all");
  Reply refused = call("db_save_configuration", {{"config", {{"driver", "postgres"}, {"postgresUrl", refused_url}}}, {"authToken", manager}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.body.find("nobody_at_all"), std::string::npos) << refused.body;
  EXPECT_EQ(read_file(config_path()), before);

  Reply tested = call("db_test_configuration", {{"config", {{"driver", "Postgres"}, {"postgresUrl", " " + url_ + " "}}}, {"authToken", manager}});
  EXPECT_EQ(tested.body, status_json("postgres", true, masked()));
  Reply saved = call("db_save_configuration", {{"config", {{"driver", "postgres"}, {"postgresUrl", url_}}}, {"authToken", manager}});
  ASSERT_TRUE(saved.ok) << saved.body;
  EXPECT_EQ(read_file(config_path()).find("s3cret"), std::string::npos);
  EXPECT_EQ(db::read_database_config_file(config_path())->postgres_url, url_);
}

}  // namespace
}  // namespace kr::app
