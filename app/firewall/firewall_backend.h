#pragma once
// The system firewall, as the program may see and change it. The program
// never changes a firewall by itself on this platform: the backend for this
// system reads the firewall's rules with its own tools (read-only) instead
// of running a probe script, and declines every change, so no code path
// raises its rights. Tests give their own backend.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/firewall/port_reading.h"

namespace kr::firewall {

struct ScriptRun {
  std::string out;
  std::string err;
  int exit_code = 0;
};

class FirewallBackend {
 public:
  virtual ~FirewallBackend() = default;
  // Runs a read-only probe script; none when it cannot be run here.
  virtual std::optional<ScriptRun> run_probe(std::string_view script) = 0;
  // Runs a change with raised rights after the person agreed; none when it
  // cannot be run, an exit code other than 0 when it was declined.
  virtual std::optional<ScriptRun> run_elevated(std::string_view script) = 0;
  // This system's own reading of one inbound TCP port; none when the backend
  // answers probe scripts instead.
  virtual std::optional<PortReading> read_port(std::uint16_t port) {
    (void)port;
    return std::nullopt;
  }
};

// This system's backend: the firewall's tools read, no probe, every change declined.
FirewallBackend& system_firewall_backend();

// The running program's path (/proc/self/exe); none when it cannot be told.
std::optional<std::string> program_path();

}  // namespace kr::firewall
