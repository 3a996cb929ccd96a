#pragma once
// Signing in on a phone with the people linked to it: remember a code the
// PC accepted, forget one it refused, look one up while the PC is out of
// reach, and open the local session of the person found.
#include <functional>

#include "app/command/command_table.h"

namespace kr::app {

void add_linked_staff_commands(CommandTable& t);

// A code checked on this phone by `is_right`, counted with the codes tried
// while the PC is out of reach: refused while they are paused, a wrong one
// counted. The phone's codes open accounts (the linked file holds the
// hashes of the PC's own), so every check of one is a guess.
bool counted_code_check(App& app, const std::function<bool()>& is_right);

}  // namespace kr::app
