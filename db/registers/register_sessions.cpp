#include "db/registers/register_sessions.h"

#include <algorithm>

#include "db/error.h"
#include "db/sales/cart_json.h"
#include "db/util/ids.h"

namespace kr::registers {

namespace {

constexpr const char* kColumns =
    "register_id, active_client, discount, discount_type, client_carts_json, updated_at, assigned_clients_json, "
    "owner_user_id, owner_user_name, attempt_ids_json, sources_json";

constexpr std::string_view kUpsertTemplate =
    "INSERT INTO register_sessions (register_id, active_client, discount, discount_type, "
    "client_carts_json, updated_at, assigned_clients_json, owner_user_id, owner_user_name, attempt_ids_json, "
    "sources_json) "
    "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}, {p11}) ON CONFLICT(register_id) DO UPDATE SET "
    "active_client=excluded.active_client, discount=excluded.discount, "
    "discount_type=excluded.discount_type, client_carts_json=excluded.client_carts_json, "
    "updated_at=excluded.updated_at, assigned_clients_json=excluded.assigned_clients_json, "
    "owner_user_id=excluded.owner_user_id, owner_user_name=excluded.owner_user_name, "
    "attempt_ids_json=excluded.attempt_ids_json, sources_json=excluded.sources_json";

// The same row, written only while the register is still bound to the
// machine ({p10}; machine_id is unique among registers) and not locked by a
// transfer. "WHERE" before "ON CONFLICT" keeps SQLite's parser unambiguous.
constexpr std::string_view kBoundUpsertTemplate =
    "INSERT INTO register_sessions (register_id, active_client, discount, discount_type, "
    "client_carts_json, updated_at, assigned_clients_json, owner_user_id, owner_user_name, attempt_ids_json, "
    "sources_json) "
    "SELECT {p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p11}, {p12} "
    "WHERE EXISTS (SELECT 1 FROM registers WHERE id = {p1} AND machine_id = {p10}) "
    "AND NOT EXISTS (SELECT 1 FROM register_session_transfer_locks WHERE register_id = {p1}) "
    "ON CONFLICT(register_id) DO UPDATE SET "
    "active_client=excluded.active_client, discount=excluded.discount, "
    "discount_type=excluded.discount_type, client_carts_json=excluded.client_carts_json, "
    "updated_at=excluded.updated_at, assigned_clients_json=excluded.assigned_clients_json, "
    "owner_user_id=excluded.owner_user_id, owner_user_name=excluded.owner_user_name, "
    "attempt_ids_json=excluded.attempt_ids_json, sources_json=excluded.sources_json";

std::string object_column(const nlohmann::json& v) {
  return v.is_null() ? std::string("{}") : sales::assigned_clients_json(v);
}

// A stored object text read back; none is null, as in a state saved without it.
nlohmann::json object_of_column(std::string_view text) {
  nlohmann::json v = sales::assigned_clients_from_column(text);
  if (v.empty()) v = nullptr;
  return v;
}

RegisterSessionState from_row(const db::Row& r) {
  RegisterSessionState s;
  s.registerId = r.text(0);
  s.activeClient = r.i32(1);
  s.discount = r.real(2);
  s.discountType = r.opt_text(3);
  // Stored texts that no longer read give empty values, not an error.
  s.clientCarts = sales::client_carts_from_column(r.text_view(4));
  s.updatedAt = r.text(5);
  s.assignedClients = sales::assigned_clients_from_column(r.text_view(6));
  s.ownerUserId = r.text(7);
  s.ownerUserName = r.text(8);
  // Read as the assigned clients are (a broken text as none); none is null,
  // as in a state saved without them.
  s.attemptIds = object_of_column(r.text_view(9));
  s.sources = object_of_column(r.text_view(10));
  return s;
}

std::optional<RegisterSessionState> select_one(db::Connection& c, const std::string& register_id, bool for_update) {
  std::string sql = std::string("SELECT ") + kColumns + " FROM register_sessions WHERE register_id=" +
                    (c.is_sqlite() ? "?1" : "$1") + (c.is_postgres() && for_update ? " FOR UPDATE" : "");
  return c.optional(sql, {register_id}, from_row);
}

// The target's state as a take-over from `source` left it: the source's lock
// names the target, and the target's row still carries the lock's time and
// the caller as its owner.
std::optional<RegisterSessionState> moved_here_before(db::Connection& c, const std::string& source,
                                                      const std::string& target, const std::string& owner_id) {
  auto at = c.optional(c.render("SELECT transferred_at FROM register_session_transfer_locks "
                                "WHERE register_id={p1} AND target_register_id={p2}"),
                       {source, target}, [](const db::Row& r) { return r.text(0); });
  if (!at) return std::nullopt;
  auto onto = select_one(c, target, true);
  if (!onto || onto->updatedAt != *at || onto->ownerUserId != owner_id) return std::nullopt;
  return onto;
}

}  // namespace

std::optional<RegisterSessionState> register_session_load(db::DbState& db, const std::string& register_id) {
  return db.run([&](db::Connection& c) { return select_one(c, register_id, false); });
}

std::string register_session_key(const std::string& register_id) { return "register-session:" + register_id; }

void lock_register_session_pg(db::Connection& c, const std::string& register_id) {
  c.exists("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", {register_session_key(register_id)});
}

void register_session_upsert(db::Connection& c, const RegisterSessionState& s) {
  register_session_upsert_text(c, s, sales::client_carts_json(s.clientCarts));
}

void register_session_upsert_text(db::Connection& c, const RegisterSessionState& s, const std::string& carts) {
  const bool locked = c.exists(c.pick("SELECT 1 FROM register_session_transfer_locks WHERE register_id=?1",
                                      "SELECT 1 FROM register_session_transfer_locks WHERE register_id=$1"),
                               {s.registerId});
  if (locked) fail(kTakenOverText);
  const std::string assigned = sales::assigned_clients_json(s.assignedClients);
  // Rendered once per dialect: the till saves many times a minute.
  static const db::RenderedSql kUpsert(kUpsertTemplate);
  c.execute(kUpsert.in(c),
            {s.registerId, s.activeClient, s.discount, s.discountType, carts, s.updatedAt, assigned, s.ownerUserId,
             s.ownerUserName, object_column(s.attemptIds), object_column(s.sources)});
}

void save_register_session(db::DbState& db, const RegisterSessionState& state) {
  db.run([&](db::Connection& c) {
    if (c.is_sqlite()) {
      // One connection per PC: the handle's lock already keeps the test and
      // the write together.
      register_session_upsert(c, state);
      return;
    }
    db::Transaction tx(c);
    lock_register_session_pg(c, state.registerId);
    register_session_upsert(c, state);
    tx.commit();
  });
}

BoundSave save_register_session_bound(db::DbState& db, const RegisterSessionState& s, const std::string& carts,
                                      const std::string& machine_id) {
  static const db::RenderedSql kSave(kBoundUpsertTemplate);
  const std::string assigned = sales::assigned_clients_json(s.assignedClients);
  const std::string attempts = object_column(s.attemptIds);
  const std::string sources = object_column(s.sources);
  return db.run([&](db::Connection& c) {
    auto save = [&] {
      if (c.execute(kSave.in(c), {s.registerId, s.activeClient, s.discount, s.discountType, carts, s.updatedAt,
                                  assigned, s.ownerUserId, s.ownerUserName, machine_id, attempts, sources}) > 0)
        return BoundSave::Saved;
      // Nothing written: say why, the binding first.
      if (!c.exists(c.pick("SELECT 1 FROM registers WHERE id = ?1 AND machine_id = ?2",
                           "SELECT 1 FROM registers WHERE id = $1 AND machine_id = $2"),
                    {s.registerId, machine_id}))
        return BoundSave::NotBound;
      return BoundSave::TakenOver;
    };
    // One statement on SQLite, atomic by itself.
    if (c.is_sqlite()) return save();
    db::Transaction tx(c);
    lock_register_session_pg(c, s.registerId);
    const BoundSave out = save();
    tx.commit();
    return out;
  });
}

std::optional<RegisterSessionState> register_session_reload(db::DbState& db, const std::string& register_id) {
  return db.transact([&](db::Connection& c) {
    c.execute(c.render("DELETE FROM register_session_transfer_locks WHERE register_id={p1}"), {register_id});
    return select_one(c, register_id, false);
  });
}

std::vector<RegisterSessionState> held_sessions_read(db::DbState& db, const std::string& register_id) {
  auto rows = db.run([&](db::Connection& c) {
    return c.list(std::string("SELECT ") + kColumns + " FROM register_sessions WHERE register_id <> " +
                      (c.is_sqlite() ? "?1" : "$1") + " ORDER BY updated_at DESC",
                  {register_id}, from_row);
  });
  std::erase_if(rows, [](const RegisterSessionState& s) { return !has_open_cart(s); });
  return rows;
}

RegisterSessionState held_session_transfer_tx(db::DbState& db, const std::string& source, const std::string& target,
                                              const std::string& owner_id, const std::string& owner_name) {
  if (source == target) fail("La vente est déjà sur cette caisse");
  return db.transact([&](db::Connection& c) {
    if (c.is_postgres()) {
      // The saves' key for both registers, in one order everywhere.
      lock_register_session_pg(c, std::min(source, target));
      lock_register_session_pg(c, std::max(source, target));
    }
    auto from = select_one(c, source, true);
    if (!from) {
      // The same take-over sent again after its reply was lost: the sale it
      // moved here answers, while this till has written nothing since (its
      // time is still the transfer's) and it is still the caller's.
      if (auto done = moved_here_before(c, source, target, owner_id)) return std::move(*done);
      fail("Vente en attente introuvable");
    }
    if (auto onto = select_one(c, target, true); onto && has_open_cart(*onto)) {
      fail("La caisse cible contient déjà une vente; terminez-la ou videz-la d'abord");
    }
    RegisterSessionState moved = std::move(*from);
    const std::string at = now_timestamp_text();
    moved.registerId = target;
    moved.updatedAt = at;
    moved.ownerUserId = owner_id;
    moved.ownerUserName = owner_name;
    register_session_upsert(c, moved);
    c.execute(c.render("INSERT INTO register_session_transfer_locks(register_id,target_register_id,transferred_at) "
                       "VALUES({p1},{p2},{p3}) ON CONFLICT(register_id) DO UPDATE SET "
                       "target_register_id=excluded.target_register_id,transferred_at=excluded.transferred_at"),
              {source, target, at});
    c.execute(c.render("DELETE FROM register_sessions WHERE register_id={p1}"), {source});
    return moved;
  });
}

}  // namespace kr::registers
