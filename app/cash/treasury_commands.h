#pragma once
// The treasury screens' commands: the business days and the summary of a
// scope.
#include "app/command/command_table.h"

namespace kr::app {

void add_treasury_commands(CommandTable& table);

}  // namespace kr::app
