#include "tests/app/tills/tills_fixture.h"

#include <ctime>
#include <fstream>
#include <future>
#include <sstream>

#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "db/open/open_database.h"
#include "db/registers/binding_state.h"
#include "db/users/accounts_start_step.h"

namespace kr::test {

void TillsFixture::set_up(db::Dialect dialect) {
  db::DatabaseTarget target = db::SqliteTarget{dir_ / "pos.sqlite"};
  if (dialect == db::Dialect::Postgres) {
    data_home_.emplace("XDG_DATA_HOME", (dir_ / "data-home").string());
    pg_ = std::make_unique<PgDatabase>(PgDatabase::schema_template());
    target = db::PostgresTarget{pg_->url()};
  }
  db_ = std::make_shared<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  app_.manage(db_);
  auto sources = std::make_shared<app::AuthSources>();
  sources->sealer = &sealer_;
  sources->auth_secret_env = [dialect] {
    return dialect == db::Dialect::Postgres ? std::optional<std::string>(std::string(64, 'a')) : std::nullopt;
  };
  sources->data_dir = dir_.path();
  app_.manage(sources);
  {
    app::AuthCall call(app_);
    users::accounts_start_step(call.state());
  }
  // A shop whose staff have chosen their own codes.
  exec("UPDATE users SET passkey_seeded = 0");
  app_.manage(std::make_shared<registers::RegisterBindingState>(
      registers::establish_register_binding(*db_, kMachine, false, nullptr)));
  app_.manage<app::tills::WindowShell>(shell_);
  shell_->open_main();
  load_tills();
  dispatcher_ = std::make_unique<app::Dispatcher>(app::build_command_table(), app_);
}

void TillsFixture::load_tills() {
  const auto path = dir_ / "tills.json";
  tills_ = std::make_shared<app::tills::TillsState>(path, app::tills::load_tills_at_start(path));
  app_.manage(tills_);
}

CallResult TillsFixture::call(const std::string& name, const nlohmann::json& args, const std::string& window) {
  std::promise<app::InvokeReply> p;
  auto f = p.get_future();
  dispatcher_->invoke(app::InvokeRequest{name, args.dump(), window},
                      [&p](app::InvokeReply r) { p.set_value(std::move(r)); });
  auto r = f.get();
  return {r.ok, r.body};
}

std::string TillsFixture::login(const std::string& passkey) {
  auto r = call("auth_login", {{"passkey", passkey}});
  EXPECT_TRUE(r.ok) << r.body;
  return r.json()["token"];
}

std::string TillsFixture::file_text() {
  std::ifstream in(dir_ / "tills.json");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void TillsFixture::clock_on(const std::string& day) {
  std::tm tm{};
  tm.tm_year = std::stoi(day.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(day.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(day.substr(8, 2));
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const SystemTime noon = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  const auto start = std::chrono::steady_clock::now();
  clock_.reset();
  clock_.emplace([noon, start] {
    return noon + std::chrono::duration_cast<SystemTime::duration>(std::chrono::steady_clock::now() - start);
  });
}

void TillsFixture::exec(const std::string& sql) {
  db_->run([&](db::Connection& c) { c.execute(sql); });
}

}  // namespace kr::test
