/*
 * Keeps a copy of the program's arguments and later hands them to execve, which returns only when
 * it fails.
 */
#include "app/entry/restart.h"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace kr::app::entry {
namespace {
std::vector<std::string>& remembered() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

void remember_program_arguments(int argc, char** argv) { remembered().assign(argv, argv + argc); }

const std::vector<std::string>& program_arguments() { return remembered(); }

void restart_program(const std::filesystem::path& executable) {
  std::vector<std::string> args = remembered();
  // With nothing remembered, the executable's path serves as argv[0].
  if (args.empty()) args.push_back(executable.string());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change from here on.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Buffered output would be lost when exec replaces the process image.
  std::fflush(nullptr);
  // Nothing this process holds may survive into the new one.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  ::execve(executable.c_str(), argv.data(), environ);
  std::fprintf(stderr, "[restart] cannot start %s: %s\n", executable.c_str(), std::strerror(errno));
  std::_Exit(101);
}

}  // namespace kr::app::entry
