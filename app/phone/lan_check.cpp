/*
 * Judges whether the PC's firewall lets phones reach the LAN server's port, and can ask the system
 * to add an allowing rule. A backend that reads the port itself gives the answer directly;
 * otherwise a PowerShell script is run, its JSON is parsed into FirewallSeen, and the verdict is
 * worked out here from networks, profiles and rules. The address list matters by its order, since
 * earlier addresses decide which network is judged. After a rule has been added the same check
 * runs again, so the caller gets a fresh reading.
 */
#include "app/phone/lan_check.h"

#include <cstdio>

#include "app/auth/auth_context.h"
#include "app/phone/lan_addresses.h"
#include "app/phone/pairing.h"
#include "app/server/body_reader.h"
#include "app/server/lan_config.h"
#include "db/auth/session_check.h"
#include "db/error.h"

namespace kr::app::server {

using phone::FirewallSeen;
using phone::NetworkSeen;
using phone::RuleSeen;
using phone::WallSeen;

// These specializations must stand before read_value is used on FirewallSeen below, and in the
// namespace of the primary template. Their key names must match the hashtable keys written by
// firewall_probe_script.
template <>
const RecordSpec<NetworkSeen>& record_spec<NetworkSeen>() {
  static const RecordSpec<NetworkSeen> spec{"NetworkSeen",
                                            {field_or_default("name", &NetworkSeen::name),
                                             field_or_default("category", &NetworkSeen::category),
                                             field_or_default("addresses", &NetworkSeen::addresses)}};
  return spec;
}
template <>
const RecordSpec<WallSeen>& record_spec<WallSeen>() {
  static const RecordSpec<WallSeen> spec{"WallSeen",
                                         {field("name", &WallSeen::name), field("enabled", &WallSeen::enabled)}};
  return spec;
}
template <>
const RecordSpec<RuleSeen>& record_spec<RuleSeen>() {
  static const RecordSpec<RuleSeen> spec{"RuleSeen",
                                         {field_or_default("name", &RuleSeen::name), field("action", &RuleSeen::action),
                                          field("profile", &RuleSeen::profile)}};
  return spec;
}
template <>
const RecordSpec<FirewallSeen>& record_spec<FirewallSeen>() {
  static const RecordSpec<FirewallSeen> spec{"FirewallSeen",
                                             {field_or_default("networks", &FirewallSeen::networks),
                                              field_or_default("walls", &FirewallSeen::walls),
                                              field_or_default("rules", &FirewallSeen::rules)}};
  return spec;
}

}  // namespace kr::app::server

namespace kr::phone {
namespace {

std::string_view trim_ascii(std::string_view v) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!v.empty() && blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && blank(v.back())) v.remove_suffix(1);
  return v;
}

// PowerShell takes text in single quotes literally and reads a doubled apostrophe as one, so
// C:\Bob's becomes 'C:\Bob''s'.
std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// A rule's profile can be a list: "Domain, Private" is cut at the comma and trimmed, so it covers
// Private but not Public.
bool covers(const RuleSeen& rule, std::string_view profile) {
  std::string_view rest = rule.profile;
  while (true) {
    const auto comma = rest.find(',');
    const auto piece = trim_ascii(rest.substr(0, comma));
    if (piece == "Any" || piece == profile) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

struct Judged {
  std::string verdict;
  std::optional<std::string> rule;
};

// The order decides: a switched-off profile is open whatever the rules say, then a Block rule
// beats an Allow rule, wherever each stands in the list. A category that is not recognised counts
// as Public, and a profile missing from walls counts as on. With no matching rule, Private gives
// "no-rule" and Public gives "public-network".
Judged judge(const FirewallSeen& seen, const NetworkSeen& n) {
  std::string profile = "Public";
  if (n.category == "Domain" || n.category == "DomainAuthenticated") profile = "Domain";
  else if (n.category == "Private") profile = "Private";
  bool on = true;
  for (const auto& w : seen.walls) {
    if (w.name == profile) {
      on = w.enabled != "False";
      break;
    }
  }
  if (!on) return {"open", std::nullopt};
  for (const auto& r : seen.rules)
    if (r.action == "Block" && covers(r, profile)) return {"blocked-by-rule", r.name};
  for (const auto& r : seen.rules)
    if (r.action == "Allow" && covers(r, profile)) return {"open", std::nullopt};
  return {profile == "Public" ? "public-network" : "no-rule", std::nullopt};
}

// A backend registered in the app's state takes precedence over the system's own.
firewall::FirewallBackend& backend_of(app::App& app) {
  if (auto b = app.try_state<firewall::FirewallBackend>()) return *b;
  return firewall::system_firewall_backend();
}

}  // namespace

// Absent values are written as null, so all the keys are present in each answer.
nlohmann::ordered_json firewall_check_json(const FirewallCheck& c) {
  auto opt = [](const std::optional<std::string>& v) { return v ? nlohmann::ordered_json(*v) : nullptr; };
  nlohmann::ordered_json j;
  j["verdict"] = c.verdict;
  j["network"] = opt(c.network);
  j["category"] = opt(c.category);
  j["rule"] = opt(c.rule);
  j["command"] = opt(c.command);
  return j;
}

FirewallSeen read_firewall_seen(std::string_view text) {
  using namespace app::server;
  try {
    BodyParser p(text);
    FirewallSeen seen;
    p.skip_ws();
    // Only the object form is accepted; an empty text passes on to read_value, which meets the end
    // of input.
    if (!p.at_end() && p.peek() != '{') p.invalid_type("struct FirewallSeen", nullptr);
    read_value(p, nullptr, seen);
    p.skip_ws();
    if (!p.at_end()) {
      p.bump();
      p.syntax("trailing characters", nullptr);
    }
    return seen;
  } catch (const BodyError& e) {
    fail(e.text);
  }
}

FirewallCheck firewall_verdict(const FirewallSeen& seen, const std::vector<std::string>& addresses) {
  if (seen.networks.empty()) return {};
  // The network that carries the most relevant of the PC's addresses, alone;
  // failing that, every network.
  std::vector<const NetworkSeen*> chosen;
  std::size_t best = addresses.size();
  for (const auto& n : seen.networks) {
    // The bound shrinks to the best index so far, so a later network wins only with an earlier
    // address. If the first network holds addresses[1] and the second addresses[0], the second is
    // chosen. An empty address list never enters the loop, and every network is judged.
    for (std::size_t i = 0; i < best; ++i) {
      if (std::find(n.addresses.begin(), n.addresses.end(), addresses[i]) != n.addresses.end()) {
        best = i;
        chosen = {&n};
        break;
      }
    }
  }
  if (chosen.empty())
    for (const auto& n : seen.networks) chosen.push_back(&n);
  std::optional<std::pair<const NetworkSeen*, Judged>> result;
  for (const NetworkSeen* n : chosen) {
    Judged j = judge(seen, *n);
    if (!result) result.emplace(n, j);
    // One open network is enough and replaces the stored result; otherwise the first network's
    // verdict stands.
    if (j.verdict == "open") {
      result.emplace(n, j);
      break;
    }
  }
  return FirewallCheck{result->second.verdict, result->first->name, result->first->category, result->second.rule};
}

// The @( ) wrappers keep a single item an array, as the record lists expect, and the [string]
// casts make enum values arrive as names such as "True" instead of numbers. Depth 5 is needed
// because ConvertTo-Json stops at 2 by default, which would flatten the addresses nested inside
// each network. A rule found by both program and port appears twice, which does not alter the
// verdict.
std::string firewall_probe_script(std::string_view program, std::uint16_t port) {
  const std::string lines[] = {
      "$ErrorActionPreference = 'SilentlyContinue'",
      "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8",
      "$exe = " + single_quoted(program),
      "$networks = @(Get-NetConnectionProfile | ForEach-Object { @{ name = [string]$_.Name; category = "
      "[string]$_.NetworkCategory; addresses = @(Get-NetIPAddress -InterfaceIndex $_.InterfaceIndex -AddressFamily "
      "IPv4 | ForEach-Object { [string]$_.IPAddress }) } })",
      "$walls = @(Get-NetFirewallProfile | ForEach-Object { @{ name = [string]$_.Name; enabled = [string]$_.Enabled "
      "} })",
      "$byProgram = @(Get-NetFirewallApplicationFilter -Program $exe | Get-NetFirewallRule)",
      "$byPort = @(Get-NetFirewallPortFilter -Protocol TCP | Where-Object { $_.LocalPort -eq '" + std::to_string(port) +
          "' } | Get-NetFirewallRule)",
      "$rules = @(($byProgram + $byPort) | Where-Object { [string]$_.Direction -eq 'Inbound' -and [string]$_.Enabled "
      "-eq 'True' } | ForEach-Object { @{ name = [string]$_.DisplayName; action = [string]$_.Action; profile = "
      "[string]$_.Profile } })",
      "ConvertTo-Json -Compress -Depth 5 -InputObject @{ networks = $networks; walls = $walls; rules = $rules }",
  };
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

// Deleting by name first keeps repeated runs from piling up equal rules. The single & lets the add
// run even when there was nothing to delete.
std::string firewall_rule_command(std::string_view program) {
  const std::string name = "\"" + std::string(kFirewallRuleName) + "\"";
  return "/c netsh advfirewall firewall delete rule name=" + name + " & netsh " +
         "advfirewall firewall add rule name=" + name + " dir=in action=allow program=\"" + std::string(program) +
         "\" enable=yes profile=any";
}

// The command itself contains double quotes, so it is passed as one single-quoted argument.
std::string firewall_allow_script(std::string_view program) {
  return "Start-Process -FilePath cmd.exe -ArgumentList " + single_quoted(firewall_rule_command(program)) +
         " -Verb RunAs -Wait -WindowStyle Hidden";
}

FirewallCheck firewall_check_of(const firewall::PortReading& reading, const std::vector<std::string>& addresses,
                                std::uint16_t port) {
  FirewallCheck c;
  c.verdict = reading.verdict;
  // A command is offered only when the port is not open and the tool is named. This comes before
  // the "unknown" return, so an unknown verdict can still carry one.
  if (reading.verdict != "open" && !reading.tool.empty()) {
    const std::string command = firewall::allow_command(reading.tool, port);
    if (!command.empty()) c.command = command;
  }
  if (reading.verdict == "unknown") return c;
  c.network = addresses.empty() ? std::string("127.0.0.1") : addresses.front();
  c.category = reading.zone.empty() ? reading.tool : reading.zone;
  // A blocking rule without a name gives an empty text, which keeps it distinct from the null of
  // the other verdicts.
  if (reading.verdict == "blocked-by-rule") c.rule = reading.rule.value_or("");
  return c;
}

FirewallCheck phone_firewall_check(firewall::FirewallBackend& backend, const std::vector<std::string>& addresses) {
  const std::uint16_t port = app::server::lan_server_config().port;
  // A direct reading ends the check here; the program's path and the script are needed only
  // without one.
  if (const auto reading = backend.read_port(port)) return firewall_check_of(*reading, addresses, port);
  const auto program = firewall::program_path();
  if (!program) return {};
  const auto run = backend.run_probe(firewall_probe_script(*program, port));
  if (!run) return {};
  try {
    return firewall_verdict(read_firewall_seen(trim_ascii(run->out)), addresses);
  } catch (const Error& e) {
    // Output that cannot be parsed is logged and gives the default result, like a probe that could
    // not run, so the check still returns an answer.
    std::fputs((std::string("[phone-link] firewall answer not understood: ") + e.what() + "\n").c_str(), stderr);
    std::fflush(stderr);
    return {};
  }
}

FirewallCheck phone_lan_check(app::App& app, std::string_view token) {
  // Called for its effect alone and before the firewall is read: if it throws, no probe starts.
  phone_command_caller(app, token);
  return phone_firewall_check(backend_of(app), lan_ipv4_addresses());
}

FirewallCheck phone_firewall_allow(app::App& app, std::string_view token) {
  app::AuthCall call(app);
  // The role is checked before anything runs elevated, so a user who is not a manager never causes
  // the system's prompt.
  if (auth::require_session_user(call.state(), token).role != "manager") fail("phone:not-manager");
  const auto program = firewall::program_path();
  if (!program) fail("the program's path cannot be read");
  auto& backend = backend_of(app);
  const auto run = backend.run_elevated(firewall_allow_script(*program));
  if (!run || run->exit_code != 0) fail("phone:firewall-declined");
  // The answer comes from reading the firewall again, not from the script's exit code, so another
  // blocking rule still shows.
  return phone_firewall_check(backend, lan_ipv4_addresses());
}

}  // namespace kr::phone
