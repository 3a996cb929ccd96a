#pragma once
// Whether the two inbound rules a shop host needs (its database server and
// this program) are in place, read from a probe's report; where the backend
// reads the firewall's rules itself, whether the database port and the LAN
// server's port are both let in. The program never changes this system's
// firewall by itself: the change is asked of the backend, which declines it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/firewall/firewall_backend.h"

namespace kr::shop {

inline constexpr std::string_view kShopDatabaseRule = "Kavrelo - shop database";
inline constexpr std::string_view kPhoneRule = "Kavrelo - phone";

// The read-only probe script listing both rules as a JSON array.
std::string firewall_rules_probe_script();

// "ok", "missing" or "unknown" from the probe's output.
std::string firewall_rules_verdict(std::string_view output);

// The port the shop database rule is made for without any link.
inline constexpr std::uint16_t kDefaultShopPort = 54329;

// Runs the probe through the backend ("unknown" when it cannot run), or
// reads both ports where the backend reads the firewall itself.
std::string firewall_rules_status(firewall::FirewallBackend& backend, std::uint16_t db_port = kDefaultShopPort);

// Where the backend reads the firewall itself: the commands a manager runs
// to let in the ports that are not open (empty otherwise).
std::vector<std::string> firewall_open_commands(firewall::FirewallBackend& backend, std::uint16_t db_port);

// The cmd.exe argument line that replaces both rules.
std::string firewall_rules_command(std::string_view db_program, std::string_view program, std::uint16_t db_port);

// Puts both rules in place through the backend's elevated run: "shop:no-programs"
// without PostgreSQL's programs (before anything is asked), the system's
// message without the program's path, "shop:firewall-declined" when the
// change is refused.
void firewall_rules_apply(firewall::FirewallBackend& backend, const std::optional<std::filesystem::path>& program_folder,
                          bool system_programs, const std::filesystem::path& data_folder, std::uint16_t db_port);

}  // namespace kr::shop
