#pragma once
// The end of employment as sign-in needs it: employees whose last day has
// passed become inactive, and so do their linked cashier accounts.
#include <cstdint>
#include <string>

#include "db/frame/db_state.h"

namespace kr::staff {

// Today's local date as "%Y-%m-%d" (from kr::now()).
std::string local_date_today();

// Inside the caller's staff transaction: deactivates every active employee
// whose employment_end is set and before `today`, and each one's linked
// account when that account is an active cashier. Returns the number of
// employees deactivated. No domain event.
std::int64_t deactivate_ended_employees(db::Connection& c, const std::string& today, const std::string& now_text);

// Inside the caller's staff transaction: switches off the account when it
// is an active cashier's and ends its sessions, as the end of employment
// does. Returns whether it was switched off.
bool switch_off_ended_cashier(db::Connection& c, const std::string& user_id, const std::string& now_text);

// Whether some active employee's employment_end is set and before `today`:
// what deactivate_ended_employees would change.
bool ended_employees_pending(db::Connection& c, const std::string& today);

// The same in a staff transaction of its own (SQLite "BEGIN IMMEDIATE";
// PostgreSQL with the payroll advisory lock), today's local date and the
// current time.
std::int64_t deactivate_ended_staff(db::DbState& db);

// Opens the staff frame's PostgreSQL lock inside the current transaction.
void payroll_lock_pg(db::Connection& c);

}  // namespace kr::staff
