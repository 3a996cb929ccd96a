#include "app/shop/shop_firewall.h"

#include <nlohmann/json.hpp>
#include <vector>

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

std::string firewall_rules_status(firewall::FirewallBackend& backend) {
  const auto run = backend.run_probe(firewall_rules_probe_script());
  if (!run) return "unknown";
  return firewall_rules_verdict(run->out);
}

}  // namespace kr::shop
