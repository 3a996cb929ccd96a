#pragma once
// Register shifts and the business day: the shift rows, the opening of a
// register's day with its opening float, the open-shift lookups and the
// shift close.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/cash/cash_records.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::cash {

extern const std::string_view kShiftColumns;
RegisterShift shift_row(const db::Row& r);

// The register's latest open shift (by opened_at); with a date, only shifts
// of that date or undated ones. Under the caller's lock: `for_update` locks
// the row on PostgreSQL.
std::optional<RegisterShift> open_shift_in(db::Connection& c, std::string_view register_id,
                                           const std::optional<std::string>& business_date, bool for_update = false);
// The same under the database lock.
std::optional<RegisterShift> open_shift_of_register(db::DbState& db, std::string_view register_id,
                                                    const std::optional<std::string>& business_date);

// Insert of the 13 columns, the 12 others replaced on a conflict of id.
void upsert_shift(db::Connection& c, const RegisterShift& shift);

// Inside the caller's transaction: the business day row when the date has
// none, the shift and, when given, the opening movement.
void business_day_open_in(db::Connection& c, const RegisterShift& shift, const std::optional<CashMovement>& opening);

// Before a day is opened on a register, inside the caller's transaction: the
// day's closure key, the register's key and, on PostgreSQL, the closure key
// of the day its drawer was left on, so that an opening never reads the
// drawer while a closure of that day moves its cash to the safe.
void lock_day_opening(db::Connection& c, std::string_view register_id, std::string_view business_date);

std::int64_t active_session_count_of_register(db::Connection& c, std::string_view register_id,
                                              std::string_view business_date);
std::int64_t open_handover_count_of_register(db::Connection& c, std::string_view register_id);

struct ShiftOpenRequest {
  std::string register_id;  // this PC's register
  std::string user_id;
  std::optional<double> opening_float;
  std::string business_date;
  // The opener's name when the caller's session already vouched for them;
  // absent, the opener must be an active account and its stored name is used.
  std::optional<std::string> user_name = std::nullopt;
  // The machine the caller's guard found bound to the register: checked
  // again under the register's key before the day opens.
  std::optional<std::string> machine_id = std::nullopt;
};

// The register's open shift when it is of that date (or undated), else a new
// one with the business day and, for a float above 0, its "opening_float"
// movement; without a float it opens on what the drawer was left with
// (register_opening_balance). Refusals: "Utilisateur inactif ou introuvable" (the opener must be
// an active user; the stored name is used), "kr:day.previous-open
// {"open":..,"wanted":..}", "kr:day.closed"; other database texts unchanged.
// A racing opener that meets the other's open shift answers with it.
RegisterShift shift_ensure_active_db(db::DbState& db, const ShiftOpenRequest& req);

// Closes the register's open shift against its expected cash; none when the
// register has no open shift. Refusals: "Closing balance must be a
// non-negative number", "All active cashier sessions must be closed first",
// "Une passation de caisse doit être résolue avant de clôturer la journée",
// "A variance note is required when counted cash differs from expected cash".
std::optional<RegisterShift> shift_close(db::DbState& db, std::string_view register_id, double closing_balance,
                                         const std::optional<std::string>& notes);

// The current UTC time as closed_at: "+00:00" and 0, 3, 6 or 9 fraction
// digits, the fewest that show every non-zero digit.
std::string closed_at_text();

}  // namespace kr::cash
