#pragma once
// Ending the process from deep inside the start: the code that decides to
// stop throws ExitProcess after writing its message; main() turns it into the
// exit code. Tests catch it instead of losing the test process.
#include <string_view>

namespace kr::app {

struct ExitProcess {
  int code;
};

// A fatal stop: writes the message (and ": " + the error when there is one)
// on the error output, then ends the process with exit code 101.
[[noreturn]] void fatal_stop(std::string_view message, std::string_view error = {});

}  // namespace kr::app
