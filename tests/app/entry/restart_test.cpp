// The restart replaces the process with the given program, passing the
// remembered arguments and environment and no inherited descriptor.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/entry/restart.h"
#include "tests/support/temp_dir.h"

namespace kr::test {
namespace {

// Forks a child whose restart turns it into a small shell script, which writes its arguments, one
// environment variable and the state of descriptor 57 to a file. The parent waits for the script
// to end and compares that file with the expected text.
TEST(Restart, StartsTheProgramWithTheSameArgumentsAndNoDescriptor) {
  TempDir dir;
  const auto script = dir / "kavrelo";
  const auto out = dir / "out.txt";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before it is run.
  std::ofstream(script) << "#!/bin/sh\n"
                           "{ for a in \"$@\"; do echo \"[$a]\"; done; echo \"env=$KR_RESTART_PROBE\";\n"
                           "  if [ -e /proc/$$/fd/57 ]; then echo fd-open; else echo fd-closed; fi; } > \"$KR_RESTART_OUT\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("KR_RESTART_PROBE", "kept", 1);
    ::setenv("KR_RESTART_OUT", out.c_str(), 1);
    ::dup2(::open("/dev/null", O_RDONLY), 57);  // a held descriptor, not close-on-exec
    // The space inside the last argument shows that arguments are not joined and split again: that
    // would print two bracketed lines instead of one.
    char a0[] = "kavrelo", a1[] = "--serve", a2[] = "127.0.0.1:9 x";
    char* argv[] = {a0, a1, a2, nullptr};
    app::entry::remember_program_arguments(3, argv);
    app::entry::restart_program(script);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::stringstream s;
  s << std::ifstream(out).rdbuf();
  EXPECT_EQ(s.str(), "[--serve]\n[127.0.0.1:9 x]\nenv=kept\nfd-closed\n");
}

}  // namespace
}  // namespace kr::test
