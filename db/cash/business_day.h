#pragma once
// The bounds of the business day. A window or a till may run on a clock that
// is off: the dates its writes carry are checked against the core's own
// clock, read in the shop's time zone (the machine's). A day left open past
// midnight stays the current one until it is closed.
#include <optional>
#include <string>
#include <string_view>

#include "db/frame/db_state.h"

namespace kr::cash {

// "La date de la caisse ne correspond pas à la journée en cours ({day})".
[[noreturn]] void refuse_business_date(std::string_view current_day);

// The day a register's writes belong to: the date of its open shift, else
// the core's today (also for an undated shift).
std::string register_current_day(const std::optional<std::string>& open_shift_date);

// A write that needs the register's open day and found none: "kr:day.closed"
// when the core's today is already closed or being closed (the next day is
// the one to open), else "kr:day.required". Either way the till shows a
// sentence that says what to do, never the database's own words.
[[noreturn]] void refuse_without_open_day(db::Connection& c);

// The register's current day as register_current_day reads it now.
std::string register_day(db::DbState& db, std::string_view register_id);

// A sale or a work session of the register dated `wanted`: refused unless
// it is the register's current day.
void require_register_day(db::DbState& db, std::string_view register_id, std::string_view wanted);

// Opening the register's day for `wanted`. With an open shift of another
// date, only the core's today passes (its own refusal, "day.previous-open",
// comes after); without one, the core's today or a day another till still
// has open. Anything else is refused.
void require_openable_day(db::DbState& db, std::string_view register_id, std::string_view wanted);

// Closing `day`: the core's today or a day still open.
void require_closable_day(db::DbState& db, std::string_view day);

// What a till shows of its day, by the core's clock: `today`, the `day` its
// writes belong to (its open shift's date, else today), that day's `state`
// ("open", "closing", "closed", or "none" before it is opened) and
// `next_day`, the day after it (when selling resumes after a closure).
// A closed day is never opened again.
// `carried` is what the drawer was left with while no day is open on the
// register (the cash a new day opens on); nothing while a day is open, or
// before the register ever closed one.
struct BusinessDayStatus {
  std::string today;
  std::string day;
  std::string state;
  std::string next_day;
  std::optional<double> carried;
};
BusinessDayStatus business_day_status(db::DbState& db, std::string_view register_id);

// The date after a "%Y-%m-%d" date; "" for a text that is no date.
std::string day_after(std::string_view date);

}  // namespace kr::cash
