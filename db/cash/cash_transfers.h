#pragma once
// Cash locations (every register's drawer, the safe, the bank) and the
// append-only journal of transfers between them. A transfer that leaves or
// enters a drawer moves that drawer's working session as a cash movement.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/cash/cash_records.h"
#include "db/cash/handover_records.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::cash {

extern const std::string_view kTransferColumns;
CashTransfer cash_transfer_row(const db::Row& r);

// Same places, actor and note, amounts within 1e-6: a replay of the same
// request (id, actor name, time and closure are not compared).
bool cash_transfer_matches(const CashTransfer& a, const CashTransfer& b);

// Every register becomes a location of kind 'register' following its name
// and archive date; the safe "safe-main" and the bank "bank-main" exist.
void refresh_cash_locations(db::Connection& c);

// The money a safe or the bank holds. The safe: transfers in minus transfers
// out, minus paid payroll periods and live staff payments paid from it. The
// bank: the ledger's bank account up to today (ledger/bank_account.h),
// which every payment by card, transfer or cheque moves as well; its
// callers keep the ledger's months first (keep_months_before).
double payment_location_balance(db::Connection& c, std::string_view location_id);

// The cash a drawer holds now or, between days, was left with: without an
// open shift the last closure's carried amount, else the last closed shift's
// closing balance, else 0; with one, the last finished, not handed-over
// count of the day when nobody is working uncounted, else the shift's custody
// cash. Writes nothing.
// A released drawer's cash that a register bound in its place took since
// the drawer's last shift (see take_over_released_drawers) is no longer there.
double register_opening_balance(db::Connection& c, std::string_view register_id);

// A released register (bound to no machine) keeps in its drawer what its last
// day left there, and no transfer can take it out while it opens no day: the
// notes go on in the register bound in its place. So a register's first day,
// opened on `opening_float`, takes that cash from the released drawers (the
// one used last first) up to the float, each as a transfer from the released
// drawer, with no drawer legs, dated by the shift; the books then count as
// new money only what the float holds beyond it. Under the caller's
// transaction, which holds the opening register's keys; answers the amount
// taken. A register that had a day before takes nothing, and nothing is
// taken from a drawer whose last day is not closed: that closure settles it.
double take_over_released_drawers(db::Connection& c, const RegisterShift& shift, double opening_float);

// Transfers a register bound in a released one's place took from that drawer
// (no drawer leg and no closure; see take_over_released_drawers), oldest
// first. `day` is the day the books date it on.
struct DrawerTakeover {
  std::string id, from, to, occurred_at, day;
  double amount = 0;
};
std::vector<DrawerTakeover> released_drawer_takeovers(db::Connection& c);
// The id of a takeover made by the opening of `shift_id` from `register_id`;
// every takeover of that opening starts with the shift's id and this mark.
std::string drawer_takeover_id(std::string_view shift_id, std::string_view register_id);
inline constexpr std::string_view kDrawerTakeoverMark = ":fond-repris:";

// Records the transfer (actor and time already set by the caller) or, for an
// identical request under the same id, answers the stored one. Refusals:
// "Identifiant de transfert requis", "Le départ et la destination doivent
// être différents", "Le montant du transfert doit être positif" (before any
// database access), "Cet identifiant de transfert est déjà utilisé", "Lieu de
// trésorerie introuvable ou archivé", "Cette caisse n'a pas de journée
// ouverte", "Cette caisse n'a pas de session active disponible", "Fonds
// insuffisants dans le lieu de départ", the day guard.
CashTransfer cash_transfer_post(db::DbState& db, CashTransfer t);

// Under the caller's transaction: the row and its drawer legs, no checks of
// funds. The day closure's withdrawal uses it with the register's context it
// has already locked.
struct RegisterCashContext {
  std::string register_id;
  std::string shift_id;
  std::string business_date;
  std::string session_id;
  double available = 0;
};
// `day` is the day the books date the transfer on: the local day it is made
// on, or the business day of the closure that withdraws it.
void insert_cash_transfer(db::Connection& c, const CashTransfer& t, const std::string& day);
void apply_transfer_leg(db::Connection& c, const CashTransfer& t, const RegisterCashContext& ctx,
                        std::string_view type, std::string_view direction);

// Newest first (occurred_at, then id, descending).
std::vector<CashTransfer> cash_transfers_read(db::DbState& db);
// Refreshed, then registers, safes, banks, each by name, with balances.
std::vector<CashLocation> cash_locations_read(db::DbState& db);

}  // namespace kr::cash
