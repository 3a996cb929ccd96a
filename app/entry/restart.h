#pragma once
// Starting the program again in place of this process, with the arguments
// and environment it was started with: after an update (the program's path
// then names the new copy) and after a change that needs a fresh start.
// Every descriptor (the database, the single-instance lock, sockets) is
// closed by the exec, which releases their locks.
#include <filesystem>
#include <string>
#include <vector>

namespace kr::app::entry {

// Called once by main with its command line.
void remember_program_arguments(int argc, char** argv);
const std::vector<std::string>& program_arguments();

// Replaces the process by `executable` with the remembered arguments; on
// failure writes a line to stderr and ends the process with 101.
[[noreturn]] void restart_program(const std::filesystem::path& executable);

}  // namespace kr::app::entry
