#pragma once
// A PC as the tills see it after start-up: a fresh SQLite data folder (or a
// fresh PostgreSQL database, see `set_up`) with the seeded users (manager
// "6829", cashier "9473"), this PC bound to its register, the tills' state on
// "tills.json", an in-memory window shell, and the command table behind a
// dispatcher.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/command/app_handle.h"
#include "app/command/dispatcher.h"
#include "app/tills/tills_state.h"
#include "db/frame/db_state.h"
#include "db/secrets/fake_sealer.h"
#include "db/util/clock.h"
#include "tests/app/tills/fake_window_shell.h"
#include "tests/support/pg.h"
#include "tests/support/scoped_env.h"
#include "tests/app/support/command_checks.h"
#include "tests/support/temp_dir.h"

namespace kr::test {

struct CallResult {
  bool ok;
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

class TillsFixture : public ::testing::Test {
 protected:
  static constexpr const char* kMachine = "machine-17-4242";

  void SetUp() override { set_up(db::Dialect::Sqlite); }
  // The same PC on a fresh database of `dialect`: on PostgreSQL a database of
  // the test server (the caller checks that there is one) with the shop's
  // signing secret set, as a shop database needs, and a data folder of the
  // PC's own, so that no "pos.sqlite" another test left in the run's folder
  // is taken for this PC's data to merge into the shop.
  void set_up(db::Dialect dialect);
  // Makes the tills' state from the file as the start does.
  void load_tills();
  CallResult call(const std::string& name, const nlohmann::json& args = nlohmann::json::object(),
                  const std::string& window = "main");
  nlohmann::json ok(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    return answer_of(name, call(name, args));
  }
  std::string err(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    return refusal_of(name, call(name, args));
  }
  std::string rows(const std::string& query) { return rows_text(*db_, query); }
  std::string login(const std::string& passkey);
  std::string manager() { return login("6829"); }
  std::string cashier() { return login("9473"); }
  std::string file_text();
  void exec(const std::string& sql);
  // Puts the core's clock on `day` ("%Y-%m-%d") at noon, local time, running
  // on from there, for the rest of the test.
  void clock_on(const std::string& day);

  TempDir dir_;
  std::optional<ScopedEnv> data_home_;
  std::unique_ptr<PgDatabase> pg_;
  secrets::FakeSealer sealer_{"pc-1"};
  app::EventBus events_;
  app::App app_{events_};
  std::shared_ptr<db::DbState> db_;
  std::shared_ptr<FakeWindowShell> shell_ = std::make_shared<FakeWindowShell>();
  std::shared_ptr<app::tills::TillsState> tills_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
  std::optional<ScopedClock> clock_;
};

}  // namespace kr::test
