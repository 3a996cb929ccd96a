#pragma once
// The working state of each register's till screen (its client carts, the
// cart shown, the discount, the carts' customers, the owner), one row per
// register, and the transfer of a held cart from one register to another.
// A register whose sale another till took over carries a transfer lock:
// every save of its session is refused until its till loads again.
//
// Cart lines are kept as the front end's JSON objects; `CartLineCheck`
// decides whether one reads as a cart line (the cart records' reader when
// the build has it).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"

namespace kr::registers {

inline constexpr const char* kTakenOverText =
    "Cette vente a été reprise sur une autre caisse. Rechargez cette caisse avant de commencer une nouvelle vente.";

struct RegisterSessionState {
  std::string register_id;
  std::int32_t active_client = 0;
  double discount = 0;
  std::optional<std::string> discount_type;
  nlohmann::json client_carts = nlohmann::json::object();  // key -> array of cart lines
  std::string updated_at;
  nlohmann::json assigned_clients;  // stored unchanged; null when absent
  std::string owner_user_id;
  std::string owner_user_name;
};

// Reads (and may rewrite into its written form) one cart line; throws
// kr::Error with the reader's message when it is not one.
using CartLineCheck = std::function<nlohmann::json(const nlohmann::json&)>;
// The check in use: an object is a cart line.
const CartLineCheck& cart_line_check();
void set_cart_line_check(CartLineCheck check);

// The save argument: an object with the nine camelCase keys, or an array of
// 6 to 9 values in field order. Throws kr::Error with the JSON reader's
// message ("missing field `updatedAt`", "invalid type: floating point
// `1.5`, expected i32", ...).
RegisterSessionState read_register_session_arg(const nlohmann::json& value);
nlohmann::ordered_json register_session_json(const RegisterSessionState& s);

// Some client cart holds at least one line.
bool has_open_cart(const RegisterSessionState& s);

std::optional<RegisterSessionState> register_session_load(db::DbState& db, const std::string& register_id);
// Refused with kTakenOverText while the register carries a transfer lock.
// On PostgreSQL one transaction under the register's session key, so that a
// transfer committed by another PC cannot be overwritten.
void save_register_session(db::DbState& db, const RegisterSessionState& state);
// On a connection inside the caller's transaction (the transfer, the
// checkout); PostgreSQL callers hold the register's session key.
void register_session_upsert(db::Connection& c, const RegisterSessionState& state);
// Takes the PostgreSQL key "register-session:" + register id.
void lock_register_session_pg(db::Connection& c, const std::string& register_id);
bool register_session_transfer_unlock(db::DbState& db, const std::string& register_id);

// The other registers' sessions that hold a cart with lines, most recently
// updated first.
std::vector<RegisterSessionState> held_sessions_read(db::DbState& db, const std::string& register_id);
// Moves the source's session to the target (owned by the caller) and locks
// the source. Refusals: "La vente est déjà sur cette caisse", "Vente en
// attente introuvable", "La caisse cible contient déjà une vente;
// terminez-la ou videz-la d'abord", kTakenOverText.
RegisterSessionState held_session_transfer_tx(db::DbState& db, const std::string& source, const std::string& target,
                                              const std::string& owner_id, const std::string& owner_name);

}  // namespace kr::registers
