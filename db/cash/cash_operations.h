#pragma once
// Cash put into or taken out of a drawer outside a sale, the cash side of a
// refund, and the plain read of every movement. Refusals are kr::Error texts;
// a refused write leaves the database as it was.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/cash/cash_records.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/sales/sale.h"

namespace kr::cash {

// A manual pay-in ("add") or pay-out ("remove") of the movement's register,
// changed in place to what was stored: the open shift's date and id, the
// user's countable session, no source. The session's expected cash moves by
// the amount. Refusals, in order: "Only pay-in and pay-out movements may be
// entered manually", "Cash movement amount must be positive", "A bound
// register is required" (these before any database access), "An open
// business day is required", "kr:session.required", "Opération refusée, voir
// le responsable" (pay-out above the drawer's custody cash), the day guard;
// the bounds of db/util/bounds.h on the amount, the id and the note.
// Idempotent by the id: a movement already stored under it with the same
// type, amount, note, user and register is answered as stored and nothing
// is written; other content under that id, or an id the system keeps for
// its own movements (system_movement_id), is refused with "Cet identifiant
// de mouvement est déjà utilisé". A caller that draws no id of its own (a
// LAN client) may send a request id instead (db/requests/write_requests.h):
// sent again, the movement first booked under it answers.
void cash_manual_post(db::DbState& db, CashMovement& m, const std::optional<std::string>& request_id = std::nullopt);

// The one check every path that takes cash out of a drawer runs inside its
// own transaction: the register's open shift (locked on PostgreSQL, after
// its day's closure key and the register key), then the custody cash of the
// register's day; above it by more than 1e-6: "Opération refusée, voir le
// responsable". No open shift: "An open business day is required". Returns
// the shift it checked against.
struct CheckedShift {
  std::string id;
  std::string business_date;
};
CheckedShift cash_payout_check(db::Connection& c, std::string_view register_id, double amount);

// The register's open shift, its day's closure key and the register key
// taken first on PostgreSQL (the plain read tells the day; the row is then
// locked and read again). None when the register has no open shift.
std::optional<CheckedShift> lock_open_shift(db::Connection& c, std::string_view register_id);

// The refund's cash leaving the refunding register's drawer, inside the
// refund's transaction: a "return" booked to that register's open shift and
// its newest active session (whoever works it, counted or not), whose
// expected cash drops by the amount. A sale not
// paid exactly "cash", or an amount of 0 or less, writes nothing. Refusals:
// "kr:day.required", "kr:session.required", the day guard.
// A register that keeps no drawer sessions (a phone's register on the PC,
// whose sales come in without one) pays a refund out of its open day
// alone: `sessionless` names who booked it, and no session is asked for.
struct SessionlessPayer {
  std::string userId;
  std::string userName;
};
void refund_cash_effect(db::Connection& c, const sales::Sale& sale, std::string_view register_id, double amount,
                        const std::string& timestamp, const std::optional<SessionlessPayer>& sessionless = std::nullopt);

// Where a refund made now on `register_id` is booked: the register's open
// shift and its newest active session (the drawer refund_cash_effect pays
// out of); "kr:day.required" when the register has no open day, whatever
// the sale was paid by. A sale of a closed day is refunded into this day,
// never its own.
struct RefundDay {
  std::string business_date;
  std::optional<std::string> shift_id;
  std::optional<std::string> session_id;
};
RefundDay refund_day(db::Connection& c, std::string_view register_id);

// The refund's row locks, taken before session_totals_sub so two refunds
// crossing registers never deadlock: the closure keys of the sale's day and
// of the refunding register's open day, the refunding register's key, its
// open shift row, then the selling and the refunding sessions by ascending
// id. Does nothing on SQLite, whose writer lock already serialises.
void lock_refund_rows(db::Connection& c, const sales::Sale& sale, std::string_view register_id);

// The keys alone of lock_refund_rows (the closure keys of the sale's day and
// of the register's open day, then the register's key), for a writer that
// locks the sale's row before its cash rows: the keys come before any row,
// since a closure stamps the sale while it holds its day's key. Nothing on
// SQLite.
void lock_refund_keys(db::Connection& c, const sales::Sale& sale, std::string_view register_id);

// "cash-refund-" + sale id + "-" + time + "-" + suffix.
std::string refund_cash_movement_id(std::string_view sale_id);

// Every movement, newest timestamp first.
std::vector<CashMovement> cash_movements_read(db::DbState& db);

// At most `limit` movements, newest first (timestamp, then id, descending),
// those after the movement (timestamp, id) `after` when given; one hold of
// the lock per page.
std::vector<CashMovement> cash_movements_page(db::DbState& db,
                                              const std::optional<std::pair<std::string, std::string>>& after,
                                              std::int64_t limit);
CashMovement cash_movement_row(const db::Row& r);

}  // namespace kr::cash
