// The set-up's order and which failures stop the start.
#include "app/startup/setup_app.h"

#include <gtest/gtest.h>

#include "app/phone/phone_mode.h"
#include "app/startup/exit.h"
#include "db/frame/sqlite_connection.h"
#include "tests/support/temp_dir.h"

namespace kr::app {
namespace {

// Fixture whose steps mostly just append their name to calls, so a test can compare the order in
// which setup_app ran them. Tests replace single steps after SetUp and before calling setup_app.
class SetupApp : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::vector<std::string> calls;
  bool postgres = false;
  SetupSteps steps = missing_steps();

  void SetUp() override {
    // Keeping the bare pointer is fine because each name passed in is a string literal, which
    // outlives the step.
    auto rec = [this](const char* name) { return [this, name](db::DbState&) { calls.push_back(name); }; };
    steps.app_path_resolver = [this] { calls.push_back("path"); return dir.path(); };
    steps.resolve_database_config = [this](const std::filesystem::path& p) {
      calls.push_back("config");
      return db::ResolvedDbConfig{dir / "database-config.json", db::SqliteTarget{p}, db::DatabaseConfigSource::DefaultSqlite};
    };
    steps.init_database = [this](const std::filesystem::path& p, const db::ResolvedDbConfig& c) {
      calls.push_back("init");
      auto cfg = c;
      // Only the configured target becomes PostgreSQL; the connection opened below is still the
      // SQLite file, so the PostgreSQL path runs without a server. The flag is read when the step
      // runs, so a test may set it after SetUp.
      if (postgres) cfg.target = db::PostgresTarget{"postgresql://kr:pw@127.0.0.1:5432/kr_shop"};
      return std::make_unique<db::DbState>(cfg, db::SqliteConnection::open(p));
    };
    steps.sync_triggers_install = [this](db::Connection&) { calls.push_back("journal"); };
    steps.start_live_listener = [this](const std::string&) { calls.push_back("listener"); };
    steps.local_data_present = [this](const std::filesystem::path&) { calls.push_back("local-data"); return true; };
    steps.machine_identity = [this](const std::filesystem::path&) { calls.push_back("identity"); return std::string("m-1"); };
    steps.legacy_json_bootstrap = [this](db::DbState&, const std::string& id, bool import) -> std::optional<std::string> {
      // The arguments go into the recorded name: id "m-1" with import true gives
      // "bootstrap:m-1:import".
      calls.push_back("bootstrap:" + id + (import ? ":import" : ":no-import"));
      return std::nullopt;
    };
    steps.ensure_cash_control_mode = rec("profiles");
    steps.spawn_lan_server_thread = rec("lan");
    steps.phone_discovery_start = rec("discovery");
    steps.spawn_backup_scheduler = rec("backups");
    steps.show_main_window = [this] { calls.push_back("show"); };
    steps.tills_restore_at_start = rec("tills");
  }
};

TEST_F(SetupApp, RunsTheStepsInOrderAndStartsNoListenerOnSqlite) {
  auto r = setup_app(steps);
  // The whole list is compared, so a swapped, repeated or additional recorded step fails too,
  // including a "listener" entry.
  EXPECT_EQ(calls, (std::vector<std::string>{"path", "config", "init", "journal", "local-data", "identity",
                                             "bootstrap:m-1:import", "profiles", "lan", "discovery", "backups", "show",
                                             "tills"}));
  // The resolver returns only the folder; setup_app adds the file name.
  EXPECT_EQ(r.db_path, dir / "pos.sqlite");
}

TEST_F(SetupApp, APhoneStartsNoServerDiscoveryOrBackups) {
  phone::set_phone_mode(true);
  setup_app(steps);
  // Phone mode is set outside the fixture, so it is switched back here or later tests in the
  // process would run as a phone.
  phone::set_phone_mode(false);
  EXPECT_EQ(calls, (std::vector<std::string>{"path", "config", "init", "journal", "local-data", "identity",
                                             "bootstrap:m-1:import", "profiles", "show", "tills"}));
}

TEST_F(SetupApp, PostgresStartsTheListenerAndAMemberMayNotImport) {
  postgres = true;
  steps.shop_link_state = [] { return std::optional<ShopLink>(ShopLink{"member", "10.0.0.2", 5432, "pw"}); };
  setup_app(steps);
  // Entries 0 to 3 are path, config, init and journal, so the listener starts right after the
  // journal and before the local data check.
  EXPECT_EQ(calls[4], "listener");
  // The local data step still answers true here, so it is the member link that turns the import
  // off.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "bootstrap:m-1:no-import"), calls.end());
}

TEST_F(SetupApp, FailuresThatStopAndFailuresThatDoNot) {
  // Errors from the journal and the cash profiles do not leave setup_app. Both failing steps stay
  // in place for the calls below.
  steps.sync_triggers_install = [](db::Connection&) -> void { throw Error("no journal"); };
  steps.ensure_cash_control_mode = [](db::DbState&) { throw Error("bad profiles"); };
  EXPECT_NO_THROW(setup_app(steps));

  steps.machine_identity = [](const std::filesystem::path&) -> std::string { throw Error("unreadable"); };
  try {
    setup_app(steps);
    FAIL() << "expected a fatal stop";
  } catch (const ExitProcess& e) {
    // A failed machine identity surfaces as ExitProcess carrying the exit code, not as the step's
    // own Error.
    EXPECT_EQ(e.code, 101);
  }

  steps.app_path_resolver = []() -> std::filesystem::path { throw Error("no home"); };
  EXPECT_THROW(setup_app(steps), ExitProcess);
}

}  // namespace
}  // namespace kr::app
