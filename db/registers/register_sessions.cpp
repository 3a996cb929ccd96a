#include "db/registers/register_sessions.h"

#include <array>
#include <limits>
#include <mutex>
#include <string_view>

#include "db/auth/json_kind.h"
#include "db/error.h"
#include "db/util/ids.h"

namespace kr::registers {

namespace {

using nlohmann::json;

constexpr const char* kColumns =
    "register_id, active_client, discount, discount_type, client_carts_json, updated_at, assigned_clients_json, "
    "owner_user_id, owner_user_name";
constexpr std::array<std::string_view, 9> kKeys = {"registerId", "activeClient",   "discount",
                                                   "discountType", "clientCarts",  "updatedAt",
                                                   "assignedClients", "ownerUserId", "ownerUserName"};
constexpr std::size_t kRequired = 6;  // through updatedAt

std::mutex g_check_mutex;
CartLineCheck g_check = [](const json& line) {
  if (!line.is_object()) fail(auth::invalid_type(line, "struct CartItem"));
  return line;
};

std::string text_of(const json& v) {
  if (!v.is_string()) fail(auth::invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::int32_t i32_of(const json& v) {
  if (v.is_number_unsigned() || v.is_number_integer()) {
    const bool neg = v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0;
    if (neg ? v.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min()
            : v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      fail("invalid value: " + auth::json_unexpected(v) + ", expected i32");
    }
    return static_cast<std::int32_t>(v.get<std::int64_t>());
  }
  fail(auth::invalid_type(v, "i32"));
}

json carts_of(const json& v) {
  if (!v.is_object()) fail(auth::invalid_type(v, "a map"));
  const CartLineCheck check = cart_line_check();
  json out = json::object();
  for (const auto& [key, lines] : v.items()) {
    if (!lines.is_array()) fail(auth::invalid_type(lines, "a sequence"));
    json cart = json::array();
    for (const auto& line : lines) cart.push_back(check(line));
    out[key] = std::move(cart);
  }
  return out;
}

void set_field(RegisterSessionState& s, std::size_t i, const json& v) {
  switch (i) {
    case 0: s.register_id = text_of(v); break;
    case 1: s.active_client = i32_of(v); break;
    case 2:
      if (!v.is_number()) fail(auth::invalid_type(v, "f64"));
      s.discount = v.get<double>();
      break;
    case 3: s.discount_type = v.is_null() ? std::nullopt : std::optional<std::string>(text_of(v)); break;
    case 4: s.client_carts = carts_of(v); break;
    case 5: s.updated_at = text_of(v); break;
    case 6: s.assigned_clients = v; break;
    case 7: s.owner_user_id = text_of(v); break;
    case 8: s.owner_user_name = text_of(v); break;
  }
}

RegisterSessionState from_row(const db::Row& r) {
  RegisterSessionState s;
  s.register_id = r.text(0);
  s.active_client = r.i32(1);
  s.discount = r.real(2);
  s.discount_type = r.opt_text(3);
  // Stored texts that no longer read give empty values, not an error.
  try {
    s.client_carts = carts_of(json::parse(r.text_view(4)));
  } catch (const std::exception&) {
    s.client_carts = json::object();
  }
  s.updated_at = r.text(5);
  try {
    s.assigned_clients = json::parse(r.text_view(6));
  } catch (const json::exception&) {
    s.assigned_clients = json::object();
  }
  s.owner_user_id = r.text(7);
  s.owner_user_name = r.text(8);
  return s;
}

std::string compact(const json& v) {
  try {
    return v.dump();
  } catch (const json::exception& e) {
    std::string text = e.what();
    if (auto p = text.find("] "); p != std::string::npos) text = text.substr(p + 2);
    fail(text);
  }
}

std::optional<RegisterSessionState> select_one(db::Connection& c, const std::string& register_id, bool for_update) {
  std::string sql = std::string("SELECT ") + kColumns + " FROM register_sessions WHERE register_id=" +
                    (c.is_sqlite() ? "?1" : "$1") + (c.is_postgres() && for_update ? " FOR UPDATE" : "");
  return c.optional(sql, {register_id}, from_row);
}

}  // namespace

const CartLineCheck& cart_line_check() {
  std::lock_guard lock(g_check_mutex);
  return g_check;
}

void set_cart_line_check(CartLineCheck check) {
  std::lock_guard lock(g_check_mutex);
  g_check = std::move(check);
}

RegisterSessionState read_register_session_arg(const json& value) {
  RegisterSessionState s;
  if (value.is_array()) {
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < n && i < kKeys.size(); ++i) set_field(s, i, value[i]);
    if (n > kKeys.size()) fail("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    if (n < kRequired) {
      fail("invalid length " + std::to_string(n) + ", expected struct RegisterSessionState with 9 elements");
    }
    return s;
  }
  if (!value.is_object()) fail(auth::invalid_type(value, "struct RegisterSessionState"));
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (auto it = value.find(std::string(kKeys[i])); it != value.end()) set_field(s, i, *it);
  }
  for (std::size_t i = 0; i < kRequired; ++i) {
    if (i == 3) continue;  // discountType may be left out
    if (!value.contains(std::string(kKeys[i]))) fail("missing field `" + std::string(kKeys[i]) + "`");
  }
  return s;
}

nlohmann::ordered_json register_session_json(const RegisterSessionState& s) {
  nlohmann::ordered_json j;
  j["registerId"] = s.register_id;
  j["activeClient"] = s.active_client;
  j["discount"] = s.discount;
  j["discountType"] = s.discount_type ? nlohmann::ordered_json(*s.discount_type) : nlohmann::ordered_json(nullptr);
  j["clientCarts"] = nlohmann::ordered_json::parse(s.client_carts.dump());
  j["updatedAt"] = s.updated_at;
  j["assignedClients"] = nlohmann::ordered_json::parse(s.assigned_clients.dump());
  j["ownerUserId"] = s.owner_user_id;
  j["ownerUserName"] = s.owner_user_name;
  return j;
}

bool has_open_cart(const RegisterSessionState& s) {
  for (const auto& [key, lines] : s.client_carts.items()) {
    if (lines.is_array() && !lines.empty()) return true;
  }
  return false;
}

std::optional<RegisterSessionState> register_session_load(db::DbState& db, const std::string& register_id) {
  return db.run([&](db::Connection& c) { return select_one(c, register_id, false); });
}

void lock_register_session_pg(db::Connection& c, const std::string& register_id) {
  c.exists("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", {"register-session:" + register_id});
}

void register_session_upsert(db::Connection& c, const RegisterSessionState& s) {
  const bool locked = c.exists(c.pick("SELECT 1 FROM register_session_transfer_locks WHERE register_id=?1",
                                      "SELECT 1 FROM register_session_transfer_locks WHERE register_id=$1"),
                               {s.register_id});
  if (locked) fail(kTakenOverText);
  const std::string carts = compact(s.client_carts);
  const std::string assigned = compact(s.assigned_clients);
  c.execute(c.render("INSERT INTO register_sessions (register_id, active_client, discount, discount_type, "
                     "client_carts_json, updated_at, assigned_clients_json, owner_user_id, owner_user_name) "
                     "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}) ON CONFLICT(register_id) DO UPDATE SET "
                     "active_client=excluded.active_client, discount=excluded.discount, "
                     "discount_type=excluded.discount_type, client_carts_json=excluded.client_carts_json, "
                     "updated_at=excluded.updated_at, assigned_clients_json=excluded.assigned_clients_json, "
                     "owner_user_id=excluded.owner_user_id, owner_user_name=excluded.owner_user_name"),
            {s.register_id, s.active_client, s.discount, s.discount_type, carts, s.updated_at, assigned, s.owner_user_id,
             s.owner_user_name});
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
    lock_register_session_pg(c, state.register_id);
    register_session_upsert(c, state);
    tx.commit();
  });
}

bool register_session_transfer_unlock(db::DbState& db, const std::string& register_id) {
  return db.run([&](db::Connection& c) {
    return c.execute(c.render("DELETE FROM register_session_transfer_locks WHERE register_id={p1}"), {register_id}) > 0;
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
    if (!from) fail("Vente en attente introuvable");
    if (auto onto = select_one(c, target, true); onto && has_open_cart(*onto)) {
      fail("La caisse cible contient déjà une vente; terminez-la ou videz-la d'abord");
    }
    RegisterSessionState moved = std::move(*from);
    const std::string at = now_timestamp_text();
    moved.register_id = target;
    moved.updated_at = at;
    moved.owner_user_id = owner_id;
    moved.owner_user_name = owner_name;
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
