#pragma once
// The command rows of expenses and their receipts, recurring charges and
// their obligations, and the notices.
#include <initializer_list>
#include <string_view>

#include "app/command/app_handle.h"
#include "db/auth/session_check.h"

namespace kr::app {
class CommandTable;

void add_expense_commands(CommandTable& table);
void add_recurring_charge_commands(CommandTable& table);
void add_notification_commands(CommandTable& table);

namespace expenses_cmd {
// The caller's session when it holds every one of `rights` (a manager holds
// them all); else `refusal`. The session check's refusals come first.
auth::SessionUser require_all_rights(App& app, std::string_view token, std::initializer_list<std::string_view> rights,
                                     std::string_view refusal);
}  // namespace expenses_cmd

}  // namespace kr::app
