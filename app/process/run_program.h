#pragma once
// Runs a helper program (the print spooler's commands, Tailscale's status,
// PostgreSQL's tools) with its standard input fed from memory and its outputs
// captured while it runs, in the C locale, and kills it when it outlives its
// limit. The child gets none of this process's other descriptors: database
// files, the instance lock and the servers' sockets stay here, so a program
// that outlives this one (a database server) never holds them.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::process {

struct ProgramResult {
  std::optional<std::string> start_error;  // the program could not be started
  bool timed_out = false;
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A local account that a program may run as when this process runs as root
// (the database server refuses root).
struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string home;
};
// The account of that name, or none.
std::optional<Account> account_named(const std::string& name);

struct ProgramOptions {
  // Runs the program as this account (this process must be root); the
  // program is then named by its full path.
  const Account* as = nullptr;
  // A session of its own: no controlling terminal, no signal of this
  // process's group reaches it.
  bool new_session = false;
};

ProgramResult run_program(const std::vector<std::string>& argv, std::span<const std::uint8_t> input,
                          std::chrono::milliseconds limit, const ProgramOptions& options = {});

// Starts a program that may leave a long-lived child behind (a server's
// control program): standard input, output and error on /dev/null, a session
// of its own, and a wait of at most `limit` for it to end. A program still
// running after the wait is left to run (and reaped when it ends).
struct DetachedResult {
  std::optional<std::string> start_error;
  bool ended = false;
  int exit_code = -1;
};
DetachedResult run_detached(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                            const ProgramOptions& options = {});

// An executable file of that name in a folder of the search path (PATH), or
// none.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace kr::process
