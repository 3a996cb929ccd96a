#pragma once
#include "app/command/command_table.h"

namespace kr::app {
// Employee files, attendance (clocking, past stretches, corrections, the
// self clock by passkey), absences, day remarks, end of contract, the team
// board and one person's month. Every command but the self clock acts for
// the session's user: a manager for the files, remarks, contracts and linked
// accounts; canManageAttendance for clocking, absences and the views, where
// money, contact details and remarks reach managers only.
void add_staff_commands(CommandTable& table);
}  // namespace kr::app
