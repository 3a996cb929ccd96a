/*
 * Answers port queries by reading the installed firewall tools and declines changes with exit code
 * 1, which callers can tell from a script that could not run. It also finds the running program's
 * path.
 */
#include "app/firewall/firewall_backend.h"

#include <filesystem>

namespace kr::firewall {
namespace {

class SystemBackend final : public FirewallBackend {
 public:
  std::optional<ScriptRun> run_probe(std::string_view) override { return std::nullopt; }
  std::optional<ScriptRun> run_elevated(std::string_view) override { return ScriptRun{"", "", 1}; }
  std::optional<PortReading> read_port(std::uint16_t port) override { return read_port_with(system_tool_runner(), port); }
};

}  // namespace

FirewallBackend& system_firewall_backend() {
  static SystemBackend backend;
  return backend;
}

std::optional<std::string> program_path() {
  std::error_code ec;
  // The error-code overload makes an unreadable link a missing path, not an exception.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  std::string path = exe.string();
  // The extended-length prefix that some systems put before a path.
  while (path.starts_with("\\\\?\\")) path.erase(0, 4);
  return path;
}

}  // namespace kr::firewall
