#pragma once
#include "app/command/command_table.h"

namespace kr::app {
// Payroll periods as a whole: list, create, recalculate, edit a line,
// approve, reopen, delete and pay. Managers only; the session's user is the
// actor of every write.
void add_payroll_period_commands(CommandTable& table);
}  // namespace kr::app
