#include "db/registers/register_binding.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include <fmt/format.h>

#include "db/error.h"
#include "db/frame/passing_retry.h"
#include "db/util/bounds.h"
#include "db/util/clock.h"
#include "db/util/utf8.h"

namespace kr::registers {

namespace {

std::atomic<std::uint64_t> g_register_counter{0};

constexpr const char* kFindByMachine = "SELECT id, name FROM registers WHERE machine_id = {p1}";

// Rows of the six tables that make up a register's activity.
constexpr const char* kActivityCount =
    "SELECT (SELECT COUNT(*) FROM shifts WHERE register_id = {p1})"
    " + (SELECT COUNT(*) FROM cash_movements WHERE register_id = {p1})"
    " + (SELECT COUNT(*) FROM sales WHERE register_id = {p1})"
    " + (SELECT COUNT(*) FROM work_sessions WHERE register_id = {p1})"
    " + (SELECT COUNT(*) FROM register_sessions WHERE register_id = {p1})"
    " + (SELECT COUNT(*) FROM removed_lines WHERE register_id = {p1})";

std::optional<RegisterBinding> find_by_machine(db::Connection& c, const std::string& machine_id) {
  return c.optional(c.render(kFindByMachine), {machine_id}, [&](const db::Row& r) {
    return RegisterBinding{r.text(0), r.text(1), machine_id, false};
  });
}

}  // namespace

nlohmann::ordered_json register_binding_json(const RegisterBinding& b) {
  nlohmann::ordered_json j;
  j["registerId"] = b.register_id;
  j["name"] = b.name;
  j["machineId"] = b.machine_id;
  j["adoptedLegacy"] = b.adopted_legacy;
  return j;
}

std::string new_register_id() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now().time_since_epoch()).count();
  const std::int64_t ms = ns < 0 ? 0 : ns / 1000000;
  const std::int64_t sub = ns < 0 ? 0 : ns % 1000000000;
  return fmt::format("register-{}-{}{}", ms, sub, g_register_counter.fetch_add(1));
}

std::string new_register_name(std::string_view machine_id) {
  // Characters, not bytes: a multi-byte character is never cut.
  std::size_t start = machine_id.size();
  for (int taken = 0; start > 0 && taken < 4;) {
    --start;
    if ((static_cast<unsigned char>(machine_id[start]) & 0xC0) != 0x80) ++taken;
  }
  return "Caisse " + std::string(machine_id.substr(start));
}

std::optional<RegisterBinding> register_of_machine(db::DbState& db, const std::string& machine_id) {
  // A read, safe to repeat when an opening till's schema statements end it.
  return db::retry_while_passing([&] { return db.run([&](db::Connection& c) { return find_by_machine(c, machine_id); }); });
}

namespace {

RegisterBinding bind_once(db::DbState& db, const std::string& machine_id, bool adopt_legacy,
                          const std::optional<std::string>& new_name) {
  return db.transact([&](db::Connection& c) {
    if (auto found = find_by_machine(c, machine_id)) return *found;
    const std::int64_t activity =
        c.one(c.render(kActivityCount), {std::string(kMainRegisterId)}, [](const db::Row& r) { return r.i64(0); });
    if (adopt_legacy || activity == 0) {
      const auto claimed = c.execute(c.render("UPDATE registers SET machine_id = {p1} WHERE id = {p2} AND machine_id IS NULL"),
                                     {machine_id, std::string(kMainRegisterId)});
      if (claimed == 1) {
        return RegisterBinding{std::string(kMainRegisterId), std::string(kMainRegisterName), machine_id, true};
      }
    }
    // Another transaction binding the same machine first makes this insert
    // a no-op; the re-read then finds that transaction's register.
    c.execute(c.pick("INSERT OR IGNORE INTO registers (id, name, machine_id) VALUES (?1, ?2, ?3)",
                     "INSERT INTO registers (id, name, machine_id) VALUES ($1, $2, $3) "
                     "ON CONFLICT (machine_id) WHERE machine_id IS NOT NULL DO NOTHING"),
              {new_register_id(), new_name ? *new_name : new_register_name(machine_id), machine_id});
    return c.one(c.render(kFindByMachine), {machine_id},
                 [&](const db::Row& r) { return RegisterBinding{r.text(0), r.text(1), machine_id, false}; });
  });
}

}  // namespace

RegisterBinding register_bind_machine(db::DbState& db, const std::string& machine_id, bool adopt_legacy,
                                      const std::optional<std::string>& new_name) {
  // Tills starting together bind while others open the database, whose
  // schema statements lock whole tables in an order no binding can follow:
  // the server then ends one side of the cycle. The binding rolled back
  // whole and is safe to repeat, so it runs again.
  return db::retry_while_passing([&] { return bind_once(db, machine_id, adopt_legacy, new_name); });
}

void register_binding_revoke_db(db::DbState& db, const std::string& machine_id) {
  const std::string id(trim_unicode_white_space(machine_id));
  if (id.empty()) fail("Machine identifier is required");
  db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    if (c.is_postgres()) {
      // Session starts of a register take this key; holding it while we
      // count means no session can open on the register between the count
      // and the release. The row lock then settles a concurrent revoke or
      // re-bind of the same machine.
      auto reg = c.optional("SELECT id FROM registers WHERE machine_id = $1", {id},
                            [](const db::Row& r) { return r.text(0); });
      if (!reg) fail("Machine binding was not found");
      c.exists("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", {*reg});
      const bool still = c.exists("SELECT 1 FROM registers WHERE id = $1 AND machine_id = $2 FOR UPDATE", {*reg, id});
      if (!still) fail("Machine binding was not found");
    }
    const std::int64_t busy = c.one(
        c.render("SELECT (SELECT COUNT(*) FROM shifts s JOIN registers r ON r.id=s.register_id WHERE r.machine_id={p1} "
                 "AND s.status='open') + (SELECT COUNT(*) FROM work_sessions w JOIN registers r ON r.id=w.register_id "
                 "WHERE r.machine_id={p1} AND w.status='active')"),
        {id}, [](const db::Row& r) { return r.i64(0); });
    if (busy > 0) fail("Close the machine's active shift and session before revoking it");
    if (c.execute(c.render("UPDATE registers SET machine_id=NULL WHERE machine_id={p1}"), {id}) != 1) {
      fail("Machine binding was not found");
    }
  });
}

void require_register_of_machine(db::Connection& c, const std::string& register_id, const std::string& machine_id) {
  if (!c.exists(c.render("SELECT 1 FROM registers WHERE id = {p1} AND machine_id = {p2}"), {register_id, machine_id}))
    fail(std::string(kRevokedText));
}

void rename_register(db::DbState& db, const std::string& register_id, const std::string& name) {
  // Printed on receipts and reports and sent to every phone.
  require_name(name);
  db.transact([&](db::Connection& c) {
    c.execute(c.render("UPDATE registers SET name = {p1} WHERE id = {p2}"), {name, register_id});
    c.execute(c.render("UPDATE cash_locations SET name = {p1} WHERE id = {p2} AND kind = 'register'"), {name, register_id});
  });
}

std::vector<RegisterBinding> list_bound_registers(db::DbState& db) {
  return db.run([](db::Connection& c) {
    return c.list("SELECT id,name,machine_id FROM registers WHERE machine_id IS NOT NULL ORDER BY name,id", {},
                  [](const db::Row& r) { return RegisterBinding{r.text(0), r.text(1), r.text(2), false}; });
  });
}

}  // namespace kr::registers
