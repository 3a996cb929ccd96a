#pragma once
// Whether the two inbound rules a shop host needs (its database server and
// this program) are in place, read from a probe's report. On this system the
// backend cannot run the probe, so the answer is "unknown", and the program
// never changes the firewall by itself.
#include <string>
#include <string_view>

#include "app/firewall/firewall_backend.h"

namespace kr::shop {

inline constexpr std::string_view kShopDatabaseRule = "Kavrelo - shop database";
inline constexpr std::string_view kPhoneRule = "Kavrelo - phone";

// The read-only probe script listing both rules as a JSON array.
std::string firewall_rules_probe_script();

// "ok", "missing" or "unknown" from the probe's output.
std::string firewall_rules_verdict(std::string_view output);

// Runs the probe through the backend; "unknown" when it cannot run.
std::string firewall_rules_status(firewall::FirewallBackend& backend);

}  // namespace kr::shop
