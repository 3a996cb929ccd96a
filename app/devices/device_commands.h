#pragma once
// The device commands: serial device profiles (list, save, delete, test),
// the serial port list, and label scales (discover, probe, send).
#include "app/command/command_table.h"

namespace kr::app {

void add_device_commands(CommandTable& table);

}  // namespace kr::app
