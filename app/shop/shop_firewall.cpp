#include "app/shop/shop_firewall.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <vector>

#include "app/server/lan_config.h"
#include "app/shop/local_postgres.h"
#include "app/shop/shop_host.h"
#include "db/error.h"
#include "db/move/carry_value.h"
#include "db/util/utf8.h"

namespace kr::shop {

namespace {

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

struct RuleState {
  std::string name, enabled, action, profile;
};

std::string field(const nlohmann::json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return {};
  if (!it->is_string()) throw nlohmann::json::type_error::create(302, "not a text", nullptr);
  return it->get<std::string>();
}

bool profile_allows(std::string_view profile) {
  bool any = false, priv = false, pub = false;
  while (true) {
    const auto comma = profile.find(',');
    const std::string_view piece = trim_ascii_white_space(profile.substr(0, comma));
    any = any || piece == "Any";
    priv = priv || piece == "Private";
    pub = pub || piece == "Public";
    if (comma == std::string_view::npos) break;
    profile.remove_prefix(comma + 1);
  }
  return any || (priv && pub);
}

}  // namespace

std::string firewall_rules_probe_script() {
  return "$ErrorActionPreference = 'SilentlyContinue'\n"
         "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8\n"
         "$rules = @(Get-NetFirewallRule -DisplayName @(" +
         single_quoted(kShopDatabaseRule) + ", " + single_quoted(kPhoneRule) +
         ") | Where-Object { [string]$_.Direction -eq 'Inbound' } | ForEach-Object { @{ name = "
         "[string]$_.DisplayName; enabled = [string]$_.Enabled; action = [string]$_.Action; profile = "
         "[string]$_.Profile } })\n"
         "ConvertTo-Json -Compress -Depth 4 -InputObject $rules";
}

std::string firewall_rules_verdict(std::string_view output) {
  const std::string text(trim_unicode_white_space(db::move::lossy_utf8(output)));
  std::vector<RuleState> rules;
  try {
    const auto j = nlohmann::json::parse(text);
    if (!j.is_array()) return "unknown";
    for (const auto& r : j) {
      if (!r.is_object()) return "unknown";
      rules.push_back({field(r, "name"), field(r, "enabled"), field(r, "action"), field(r, "profile")});
    }
  } catch (const nlohmann::json::exception&) {
    return text.empty() ? "missing" : "unknown";
  }
  for (const auto& r : rules) {
    if (r.enabled == "True" && r.action == "Block") return "missing";
  }
  auto allowed = [&](std::string_view name) {
    for (const auto& r : rules) {
      if (r.name == name && r.enabled == "True" && r.action == "Allow" && profile_allows(r.profile)) return true;
    }
    return false;
  };
  return allowed(kShopDatabaseRule) && allowed(kPhoneRule) ? "ok" : "missing";
}

namespace {

std::uint16_t lan_port() { return static_cast<std::uint16_t>(app::server::lan_server_config().port); }

std::string quoted(std::string_view v) { return "\"" + std::string(v) + "\""; }

}  // namespace

std::string firewall_rules_status(firewall::FirewallBackend& backend, std::uint16_t db_port) {
  if (const auto db = backend.read_port(db_port)) {
    const auto phones = backend.read_port(lan_port());
    if (db->verdict == "unknown" || !phones || phones->verdict == "unknown") return "unknown";
    return db->verdict == "open" && phones->verdict == "open" ? "ok" : "missing";
  }
  const auto run = backend.run_probe(firewall_rules_probe_script());
  if (!run) return "unknown";
  return firewall_rules_verdict(run->out);
}

std::vector<std::string> firewall_open_commands(firewall::FirewallBackend& backend, std::uint16_t db_port) {
  std::vector<std::string> out;
  for (const std::uint16_t port : {db_port, lan_port()}) {
    const auto r = backend.read_port(port);
    if (!r || r->verdict == "open") continue;
    const std::string command = firewall::allow_command(r->tool, port);
    if (!command.empty() && std::find(out.begin(), out.end(), command) == out.end()) out.push_back(command);
  }
  return out;
}

std::string firewall_rules_command(std::string_view db_program, std::string_view program, std::uint16_t db_port) {
  const std::string db_rule = quoted(kShopDatabaseRule), phone_rule = quoted(kPhoneRule);
  return "/c netsh advfirewall firewall delete rule name=" + db_rule + " & netsh advfirewall firewall add rule name=" +
         db_rule + " dir=in action=allow program=" + quoted(db_program) + " protocol=TCP localport=" +
         std::to_string(db_port) + " enable=yes profile=any & netsh advfirewall firewall delete rule name=" +
         phone_rule + " & netsh advfirewall firewall add rule name=" + phone_rule +
         " dir=in action=allow program=" + quoted(program) + " enable=yes profile=any";
}

void firewall_rules_apply(firewall::FirewallBackend& backend, const std::optional<std::filesystem::path>& program_folder,
                          bool system_programs, const std::filesystem::path& data_folder, std::uint16_t db_port) {
  const auto server = local_postgres_layout(program_folder, data_folder / kClusterFolder, db_port, system_programs);
  if (!server) fail("shop:no-programs");
  const auto program = firewall::program_path();
  if (!program) fail("the program's path cannot be read");
  std::string db_program = (server->programs / "postgres.exe").string();
  while (db_program.starts_with("\\\\?\\")) db_program.erase(0, 4);
  const std::string script = "Start-Process -FilePath cmd.exe -ArgumentList " +
                             single_quoted(firewall_rules_command(db_program, *program, db_port)) +
                             " -Verb RunAs -Wait -WindowStyle Hidden";
  const auto run = backend.run_elevated(script);
  if (!run || run->exit_code != 0) fail("shop:firewall-declined");
}

}  // namespace kr::shop
