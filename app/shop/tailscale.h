#pragma once
// Tailscale on this PC, as the shop screens and the start of a member PC see
// it: its state from `tailscale status --json`, this PC's name and address
// on the tailnet, the other devices, and when this PC's key expires. Nothing
// here fails its caller: a missing program, a hang, empty or garbled output
// all become a state ("missing" or "stopped").
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/phone/lan_addresses.h"
#include "app/process/run_program.h"
#include "db/util/clock.h"

namespace kr::shop {

struct TailscalePeer {
  std::string name;
  std::string address;
  bool online = false;
  bool operator==(const TailscalePeer&) const = default;
};

struct TailscaleInfo {
  std::string state = "missing";  // "running", "stopped", "needs-login", "missing"
  std::optional<std::string> name;
  std::optional<std::string> address;
  std::optional<std::string> tailnet;
  std::vector<TailscalePeer> peers;  // online first; never written
  std::uint64_t peers_online = 0;
  std::optional<std::string> key_expires;  // "YYYY-MM-DD" (UTC)
  std::optional<std::int64_t> key_expires_in_days;
};

// {"state","name","address","tailnet","peersOnline","keyExpires","keyExpiresInDays"}.
nlohmann::ordered_json write_tailscale_info(const TailscaleInfo& info);

// The state read from the status program's output ("stopped" for empty or
// unreadable output), with the details when it is "running".
TailscaleInfo tailscale_info_from_status(std::string_view output, SystemTime now);

// What the detection needs of the system; tests give their own.
struct TailscaleSystem {
  // The full path of an installed Tailscale program ("tailscale",
  // "tailscale-ipn"), or none.
  std::function<std::optional<std::filesystem::path>(std::string_view)> find_program;
  std::function<process::ProgramResult(const std::vector<std::string>&, std::chrono::milliseconds)> run;
  phone::NetworkAdapters* adapters = nullptr;
  std::function<SystemTime()> now;
};
// The program search path, run_program, this machine's adapters, the clock.
TailscaleSystem system_tailscale();

// How long `tailscale status --json` may run before it is killed.
inline constexpr std::chrono::milliseconds kTailscaleStatusLimit{4000};

TailscaleInfo detect_vpn_networks(const TailscaleSystem& sys);

// Reads the state until it is "running" or "missing" or `seconds` have
// passed, every 2 s; the last state seen.
TailscaleInfo wait_tailscale_ready(const TailscaleSystem& sys, int seconds,
                                   const std::function<void(std::chrono::seconds)>& sleep);

// Starts "tailscale-ipn" without waiting for it; "shop:tailscale-missing"
// when it is not installed, the system's message when it cannot start.
void open_tailscale_app(const TailscaleSystem& sys);

}  // namespace kr::shop
