#pragma once
// The working state of each register's till screen (its client carts, the
// cart shown, the discount, the carts' customers, the owner), one row per
// register, and the transfer of a held cart from one register to another.
// A register whose sale another till took over carries a transfer lock:
// every save of its session is refused until its till loads again.
//
// The state itself, its save argument's reader, its JSON form and its
// stored columns are the sales records' (`kr::sales::RegisterSessionState`,
// db/sales/cart_json.h): every cart line is read and checked as a CartItem.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/sales/register_session_state.h"

namespace kr::registers {

inline constexpr const char* kTakenOverText =
    "Cette vente a été reprise sur une autre caisse. Rechargez cette caisse avant de commencer une nouvelle vente.";

using sales::RegisterSessionState;

// Some client cart holds at least one line: the state is a held sale.
inline bool has_open_cart(const RegisterSessionState& s) { return sales::holds_sale_in_progress(s); }

std::optional<RegisterSessionState> register_session_load(db::DbState& db, const std::string& register_id);
// Refused with kTakenOverText while the register carries a transfer lock.
// On PostgreSQL one transaction under the register's session key, so that a
// transfer committed by another PC cannot be overwritten.
void save_register_session(db::DbState& db, const RegisterSessionState& state);
// The till's own save, with the carts already as their stored text
// (state.clientCarts is not read): written only while the register still
// belongs to `machine_id` and carries no transfer lock, both tested by the
// write statement itself, so that the common case is one statement (on
// PostgreSQL inside the transaction under the register's session key).
enum class BoundSave { Saved, NotBound, TakenOver };
BoundSave save_register_session_bound(db::DbState& db, const RegisterSessionState& state,
                                      const std::string& carts_text, const std::string& machine_id);
// On a connection inside the caller's transaction (the transfer, the
// checkout); PostgreSQL callers hold the register's session key.
void register_session_upsert(db::Connection& c, const RegisterSessionState& state);
void register_session_upsert_text(db::Connection& c, const RegisterSessionState& state, const std::string& carts_text);
// Takes the PostgreSQL key "register-session:" + register id.
void lock_register_session_pg(db::Connection& c, const std::string& register_id);
// The text of that key (pg_advisory_xact_lock(hashtext(key))).
std::string register_session_key(const std::string& register_id);
// The till's own session as it loads it, lifting the lock another till's
// taking of its cart left, in one transaction: a failed load keeps the lock,
// so the window's stale cart cannot be saved back over the taken one.
std::optional<RegisterSessionState> register_session_reload(db::DbState& db, const std::string& register_id);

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
