#pragma once
// Whether phones can reach this PC's LAN server through the firewall: a
// read-only probe reports the network profiles, the firewall profiles and
// the inbound rules for the program or the server's port, and one verdict is
// drawn from that report: "open", "no-rule", "blocked-by-rule",
// "public-network" or "unknown".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command/app_handle.h"
#include "app/firewall/firewall_backend.h"

namespace kr::phone {

inline constexpr std::string_view kFirewallRuleName = "Kavrelo - phone";

struct NetworkSeen {
  std::string name;
  std::string category;
  std::vector<std::string> addresses;
};
struct WallSeen {
  std::string name;
  std::string enabled;
};
struct RuleSeen {
  std::string name;
  std::string action;
  std::string profile;
};
struct FirewallSeen {
  std::vector<NetworkSeen> networks;
  std::vector<WallSeen> walls;
  std::vector<RuleSeen> rules;
};

struct FirewallCheck {
  std::string verdict = "unknown";
  std::optional<std::string> network;
  std::optional<std::string> category;
  std::optional<std::string> rule;
  // Where the program reads the firewall with its own tools (it never
  // changes it there): the command a manager runs to let the phones in,
  // when the port is not open and the tool is known.
  std::optional<std::string> command;
};
nlohmann::ordered_json firewall_check_json(const FirewallCheck& c);

// The probe's report; throws kr::Error with the reader's message.
FirewallSeen read_firewall_seen(std::string_view text);

// The verdict for the PC's addresses (most relevant first).
FirewallCheck firewall_verdict(const FirewallSeen& seen, const std::vector<std::string>& addresses);

// The probe script for the program and the server's port.
std::string firewall_probe_script(std::string_view program, std::uint16_t port);
// The cmd.exe argument line that replaces the program's inbound rule.
std::string firewall_rule_command(std::string_view program);
// The one-line script that runs that line with raised rights.
std::string firewall_allow_script(std::string_view program);

// The check drawn from this system's own reading of the server's port: the
// network named by the PC's first LAN address, the category by firewalld's
// zone or the tool.
FirewallCheck firewall_check_of(const firewall::PortReading& reading, const std::vector<std::string>& addresses,
                                std::uint16_t port);

// Never fails: anything that cannot be run or read is "unknown".
FirewallCheck phone_firewall_check(firewall::FirewallBackend& backend, const std::vector<std::string>& addresses);

// The window's commands. Refusals: those of the session check, "open-mode"
// (lan check), "phone:not-manager" and "phone:firewall-declined" (allow).
FirewallCheck phone_lan_check(app::App& app, std::string_view token);
FirewallCheck phone_firewall_allow(app::App& app, std::string_view token);

}  // namespace kr::phone
