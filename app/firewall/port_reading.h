#pragma once
// What this PC's own firewall says of one inbound TCP port, read with the
// firewall's own tools (ufw, firewalld, nftables or iptables, whichever is
// present), read-only: the program only ever lists rules, never adds one.
// The readers are pure functions over what each tool prints, so that tests
// feed them recorded outputs; `read_port_with` runs the tools through a
// runner that tests replace.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::firewall {

struct PortReading {
  // "open", "no-rule", "blocked-by-rule", "public-network" or "unknown".
  std::string verdict = "unknown";
  // "ufw", "firewalld", "nftables" or "iptables"; empty when none was read.
  std::string tool;
  // firewalld's zone; empty for the other tools.
  std::string zone;
  // The blocking rule as the tool prints it, with "blocked-by-rule".
  std::optional<std::string> rule;
};

// The readers: none when the output is not the tool's (garbage, an error).
std::optional<PortReading> read_ufw_status(std::string_view status_verbose, std::uint16_t port);
// `firewall-cmd --list-all` of the default zone.
std::optional<PortReading> read_firewalld_zone(std::string_view list_all, std::uint16_t port);
// `nft list ruleset`.
std::optional<PortReading> read_nft_ruleset(std::string_view ruleset, std::uint16_t port);
// `iptables -S INPUT`.
std::optional<PortReading> read_iptables_rules(std::string_view rules, std::uint16_t port);

// What a manager runs in a terminal to let the port in with that tool; empty
// for a tool the program does not know.
std::string allow_command(std::string_view tool, std::uint16_t port);

struct ToolRun {
  int exit_code = 0;
  std::string out;
};
// Runs one read-only command of a firewall tool, with a bounded wait.
class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  // Whether the tool's program is installed here.
  virtual bool installed(std::string_view program) = 0;
  // None when it could not be started or did not end in time.
  virtual std::optional<ToolRun> run(const std::vector<std::string>& argv) = 0;
};
// This machine's runner: the programs in PATH and the system's sbin folders,
// each run in the C locale and stopped after a few seconds.
ToolRunner& system_tool_runner();

// The first firewall that is present and readable decides: ufw, then
// firewalld, then nftables, then iptables. A tool that says it is not
// running gives way to the next; a tool whose answer cannot be read, or no
// tool at all, gives "unknown".
PortReading read_port_with(ToolRunner& runner, std::uint16_t port);

}  // namespace kr::firewall
