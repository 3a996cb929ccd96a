#pragma once
// The writer of new sign-in accounts. users_create calls it without an
// employee file; staff_create_linked with one, new or existing, which gets
// the account as its link in the same transaction. The check that no other
// account (active or not) holds the passkey or badge digest and the insert
// share one transaction, and on PostgreSQL the users table is locked first
// so that two tills cannot both pass the check with the same code.
#include <optional>
#include <string>

#include "db/frame/db_state.h"
#include "db/requests/write_requests.h"
#include "db/staff/employee.h"
#include "db/users/user_rows.h"

namespace kr::staff {

// Refuses "Passkey already used by <name>" or "Badge already used by
// <name>"; nothing is written then. Sent again under the request that made
// an account (write_requests.h), nothing is written and the id of that
// account answers; none when this call made `row`'s.
std::optional<std::string> staff_account_create(db::DbState& db, const users::NewUserRow& row,
                                                const db::WriteRequest& request = {});

// The same with an employee file linked to the new account, and the event
// "account-employee-created" inside the transaction. Further refusals: "Cette
// fiche a déjà un compte lié : choisissez ce compte existant" (the form
// already names an account), the employee checks, "Fiche employé
// introuvable", "Cette fiche a déjà un compte lié". Returns the employee as
// stored. A new file (no id) takes `new_file_id` when given. The account is
// closed at once (as the end of employment closes it) when it is a cashier's
// and the employee's last day has passed; `account`, when given, receives
// the account as stored.
Employee staff_account_create(db::DbState& db, const users::NewUserRow& row, Employee employee,
                              const std::string& actor_id,
                              const std::optional<std::string>& new_file_id = std::nullopt,
                              users::User* account = nullptr);

}  // namespace kr::staff
