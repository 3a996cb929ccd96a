#pragma once
// A fresh till for command tests: a SQLite database opened with its whole
// schema step, the seeded accounts (manager "6829", cashier "9473"), the
// sign-in sources with a fake sealer, a dispatcher over the real command
// table, and every event the core emits recorded as "name payload".
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "app/command/dispatcher.h"
#include "db/frame/db_state.h"
#include "db/open/open_database.h"
#include "db/secrets/fake_sealer.h"
#include "db/users/accounts_start_step.h"
#include "tests/app/support/command_checks.h"
#include "tests/support/temp_dir.h"

namespace kr::test {

struct CommandReply {
  bool ok = false;
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db::DatabaseTarget target = db::SqliteTarget{dir_ / "pos.sqlite"};
    db_ = std::make_shared<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
    app_.manage(db_);
    auto sources = std::make_shared<app::AuthSources>();
    sources->sealer = &sealer_;
    sources->auth_secret_env = [] { return std::optional<std::string>(); };
    sources->data_dir = dir_.path();
    app_.manage(sources);
    app::AuthCall call(app_);
    users::accounts_start_step(call.state());
    // A shop whose staff have chosen their own codes, unless the test
    // follows a first start.
    if (!first_start_) sql("UPDATE users SET passkey_seeded = 0");
    events_.subscribe([this](const std::string& e, const std::string& p) {
      std::lock_guard l(m_);
      seen_.push_back(e + " " + p);
    });
  }

  // Calls a command from the window "main" and waits for its answer.
  CommandReply call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    std::promise<app::InvokeReply> p;
    auto f = p.get_future();
    dispatcher_.invoke(app::InvokeRequest{name, args.dump(), "main"},
                       [&p](app::InvokeReply r) { p.set_value(std::move(r)); });
    app::InvokeReply r = f.get();
    return {r.ok, r.body};
  }
  nlohmann::json ok(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    return answer_of(name, call(name, args));
  }
  std::string err(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    return refusal_of(name, call(name, args));
  }
  std::string rows(const std::string& query) { return rows_text(*db_, query); }
  // The session token of the account with that passkey.
  std::string login(const std::string& passkey) { return call("auth_login", {{"passkey", passkey}}).json()["token"]; }
  void sql(const std::string& s) {
    db_->run([&](db::Connection& c) { c.execute(s); });
  }
  std::int64_t count(const std::string& s) {
    return db_->run([&](db::Connection& c) { return c.one(s, {}, [](const db::Row& r) { return r.i64(0); }); });
  }
  std::vector<std::string> events() {
    std::lock_guard l(m_);
    return seen_;
  }

  // Set by a fixture that keeps the accounts as a new installation has them.
  bool first_start_ = false;
  TempDir dir_;
  secrets::FakeSealer sealer_{"pc-1"};
  app::EventBus events_;
  app::App app_{events_};
  std::shared_ptr<db::DbState> db_;
  app::Dispatcher dispatcher_{app::build_command_table(), app_};

 private:
  std::mutex m_;
  std::vector<std::string> seen_;
};

}  // namespace kr::test
