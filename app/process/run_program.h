#pragma once
// Runs a helper program (the print spooler's commands, Tailscale's status)
// with its standard input fed from memory and its outputs captured while it
// runs, in the C locale, and kills it when it outlives its limit.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::process {

struct ProgramResult {
  std::optional<std::string> start_error;  // the program could not be started
  bool timed_out = false;
  int exit_code = -1;
  std::string out;
  std::string err;
};

ProgramResult run_program(const std::vector<std::string>& argv, std::span<const std::uint8_t> input,
                          std::chrono::milliseconds limit);

// An executable file of that name in a folder of the search path (PATH), or
// none.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace kr::process
