// What a till waits for when its screen saves its carts: register_save_session
// through the dispatcher (argument reading, the write guard's database read,
// the transfer-lock test, the upsert), against its bare limit on the same
// SQLite file, in the same run. The limit is the least any save does with
// the carts it is handed: one walk of the same parsed carts that copies the
// bytes of each text and number as they are (no keys, no number written, no
// escaping, no checks), then the prepared upsert of the same row. An upsert
// alone would leave out the one part of the save that grows with the carts.
// Target: at most 3x that limit, the fastest of each taken in turns; the
// ratio to the upsert alone is printed beside it. Carts: 6 client carts of
// 10 lines each. KR_BENCH_QUICK=1 takes 2,000 calls of each instead of
// 20,000.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/command/dispatcher.h"
#include "app/command/command_table.h"
#include "bench/bench_timing.h"
#include "db/open/open_database.h"
#include "db/registers/binding_state.h"
#include "db/registers/register_sessions.h"
#include "db/sales/cart_json.h"

namespace {

using nlohmann::json;

template <class T>
void append_bytes(std::string& out, const T& n) {
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

// Every value of `v` once, its bytes copied as they are: each text, and each
// number's eight bytes.
void bare_walk(std::string& out, const json& v) {
  switch (v.type()) {
    case json::value_t::object:
      for (const auto& [key, value] : *v.get_ptr<const json::object_t*>()) bare_walk(out, value);
      break;
    case json::value_t::array:
      for (const json& value : *v.get_ptr<const json::array_t*>()) bare_walk(out, value);
      break;
    case json::value_t::string: out += *v.get_ptr<const json::string_t*>(); break;
    case json::value_t::number_float: append_bytes(out, *v.get_ptr<const json::number_float_t*>()); break;
    case json::value_t::number_unsigned: append_bytes(out, *v.get_ptr<const json::number_unsigned_t*>()); break;
    case json::value_t::number_integer: append_bytes(out, *v.get_ptr<const json::number_integer_t*>()); break;
    default: break;
  }
}

json session_args() {
  json carts = json::object();
  for (int c = 1; c <= 6; ++c) {
    json lines = json::array();
    for (int i = 0; i < 10; ++i) {
      lines.push_back({{"id", "line-" + std::to_string(c) + "-" + std::to_string(i)},
                       {"productId", "prod-" + std::to_string(i)},
                       {"name", "Article de démonstration " + std::to_string(i)},
                       {"price", 12.5 + i},
                       {"quantity", 1 + i % 3},
                       {"discount", 0}});
    }
    carts[std::to_string(c)] = std::move(lines);
  }
  return {{"session",
           {{"registerId", "register-main"}, {"activeClient", 1}, {"discount", 0}, {"discountType", nullptr},
            {"clientCarts", carts}, {"updatedAt", "2025-01-01T10:00:00.000Z"}, {"assignedClients", json::object()},
            {"ownerUserId", "cashier-1"}, {"ownerUserName", "Caissier 1"}}}};
}

struct Till {
  std::filesystem::path dir;
  kr::app::EventBus events;
  kr::app::App app{events};
  std::shared_ptr<kr::db::DbState> db;
  std::unique_ptr<kr::app::Dispatcher> dispatcher;

  Till() {
    dir = std::filesystem::temp_directory_path() / ("kr-bench-session-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    kr::db::DatabaseTarget target = kr::db::SqliteTarget{dir / "pos.sqlite"};
    db = std::make_shared<kr::db::DbState>(kr::db::ResolvedDbConfig{{}, target, {}}, kr::db::open_database(target));
    app.manage(db);
    app.manage(std::make_shared<kr::registers::RegisterBindingState>(
        kr::registers::establish_register_binding(*db, "machine-bench-0001", false, nullptr)));
    dispatcher = std::make_unique<kr::app::Dispatcher>(kr::app::build_command_table(), app);
  }
  ~Till() {
    dispatcher.reset();
    db.reset();
    std::filesystem::remove_all(dir);
  }
};

}  // namespace

int main() {
  Till till;
  const kr::app::CommandCall call{"register_save_session", kr::app::Payload::of_json(session_args()), "main"};
  const kr::app::CommandRow* row = till.dispatcher->table().find(call.name);
  const auto s = kr::sales::read_register_session_value(session_args()["session"]);
  const std::string carts = kr::sales::client_carts_json(s.clientCarts);
  const std::string assigned = kr::sales::assigned_clients_json(s.assignedClients);
  const json& carts_value = call.payload.json["session"]["clientCarts"];
  std::string walked;
  const int calls = std::getenv("KR_BENCH_QUICK") ? 2000 : 20000;
  auto upsert = [&] {
    till.db->run([&](kr::db::Connection& c) {
      c.execute(
          "INSERT INTO register_sessions (register_id, active_client, discount, discount_type, client_carts_json, "
          "updated_at, assigned_clients_json, owner_user_id, owner_user_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
          "?8, ?9) ON CONFLICT(register_id) DO UPDATE SET active_client=excluded.active_client, "
          "discount=excluded.discount, discount_type=excluded.discount_type, "
          "client_carts_json=excluded.client_carts_json, updated_at=excluded.updated_at, "
          "assigned_clients_json=excluded.assigned_clients_json, owner_user_id=excluded.owner_user_id, "
          "owner_user_name=excluded.owner_user_name",
          {s.registerId, s.activeClient, s.discount, s.discountType, carts, s.updatedAt, assigned, s.ownerUserId,
           s.ownerUserName});
    });
  };
  const auto times = kr::bench::rotating_rounds_us(
      calls,
      [&](int) {
        auto r = till.dispatcher->run_now(*row, call);
        if (!r.ok) {
          std::fprintf(stderr, "register_save_session failed: %s\n", r.body.c_str());
          std::exit(1);
        }
      },
      [&](int) {
        walked.clear();
        bare_walk(walked, carts_value);
        upsert();
      },
      [&](int) { upsert(); });
  const double command_us = *std::min_element(times[0].begin(), times[0].end());
  const double bare_us = *std::min_element(times[1].begin(), times[1].end());
  const double upsert_us = *std::min_element(times[2].begin(), times[2].end());
  std::printf(
      "register_save_session: %.1f us; bare walk of the carts (%zu bytes) and prepared upsert: %.1f us; the upsert "
      "alone: %.1f us (fastest of %d each, in turns)\n",
      command_us, walked.size(), bare_us, upsert_us, calls);
  std::printf("register_session: save/bare %.2f (target <= 3); save/upsert alone %.2f\n", command_us / bare_us,
              command_us / upsert_us);
  return command_us / bare_us <= 3 ? 0 : 1;
}
