/*
 * Writes one line to stderr and flushes it before throwing, so the text is out before unwinding
 * starts.
 */
#include "app/startup/exit.h"

#include <cstdio>
#include <string>

namespace kr::app {

void fatal_stop(std::string_view message, std::string_view error) {
  std::string line(message);
  if (!error.empty()) {
    line += ": ";
    line += error;
  }
  line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  throw ExitProcess{101};
}

}  // namespace kr::app
