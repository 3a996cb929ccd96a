#pragma once
// The command rows of sign-in, accounts, settings, POS options and the
// store profile.
namespace kr::app {
class CommandTable;
void add_auth_commands(CommandTable& table);
}  // namespace kr::app
