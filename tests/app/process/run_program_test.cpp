// Helper programs: what they get of this process (their three standard
// descriptors and nothing else), a program that stops reading its input,
// programs started apart that may outlive the wait, and another account.
#include "app/process/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kr::process {
namespace {

TEST(RunProgram, TheChildGetsNoOtherDescriptorOfThisProcess) {
  // A descriptor left open across exec on purpose, as a library's socket may be.
  const int leaked = ::dup2(::open("/dev/null", O_RDONLY), 57);
  ASSERT_EQ(leaked, 57);
  const auto r = run_program({"ls", "-1", "/proc/self/fd"}, {}, std::chrono::seconds(30));
  ::close(leaked);
  ASSERT_FALSE(r.start_error);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.find("57\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2\n"), std::string::npos) << r.out;
}

// The program holds SIGINT and SIGTERM back in all its threads (its serving
// loop takes them); a helper started from any of them must still end when it
// is told to, so it starts with no signal held back, as this account and as
// another.
TEST(RunProgram, TheChildHoldsNoSignalBackThatTheProgramHolds) {
  sigset_t stop, before;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stop, &before), 0);
  const auto here = run_program({"grep", "SigBlk", "/proc/self/status"}, {}, std::chrono::seconds(30));
  const auto apart = run_detached({"grep", "-q", "SigBlk:\t0000000000000000", "/proc/self/status"},
                                  std::chrono::seconds(30));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_FALSE(here.start_error);
  EXPECT_EQ(here.out, "SigBlk:\t0000000000000000\n");
  ASSERT_FALSE(apart.start_error);
  ASSERT_TRUE(apart.ended);
  EXPECT_EQ(apart.exit_code, 0) << "the detached program holds signals back";
}

TEST(RunProgram, AProgramThatStopsReadingEndsNothingHere) {
  const std::vector<std::uint8_t> input(8 << 20, 'x');
  const auto r = run_program({"true"}, input, std::chrono::seconds(30));
  EXPECT_FALSE(r.start_error);
  EXPECT_EQ(r.exit_code, 0);
  const auto missing = run_program({"/nonexistent/program"}, input, std::chrono::seconds(30));
  ASSERT_TRUE(missing.start_error);
}

TEST(RunProgram, ADetachedProgramIsWaitedForOrLeftToRun) {
  const auto ended = run_detached({"/bin/sh", "-c", "exit 3"}, std::chrono::seconds(30));
  EXPECT_TRUE(ended.ended);
  EXPECT_EQ(ended.exit_code, 3);
  const auto running = run_detached({"/bin/sleep", "3"}, std::chrono::milliseconds(50));
  EXPECT_FALSE(running.start_error);
  EXPECT_FALSE(running.ended);
  EXPECT_TRUE(run_detached({"/nonexistent/program"}, std::chrono::seconds(1)).start_error);
}

TEST(RunProgram, AsAnotherAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another account needs root";
  const auto nobody = account_named("nobody");
  ASSERT_TRUE(nobody);
  ProgramOptions as;
  as.as = &*nobody;
  const auto r = run_program({"/usr/bin/id", "-u"}, {}, std::chrono::seconds(30), as);
  ASSERT_FALSE(r.start_error);
  EXPECT_EQ(r.out, std::to_string(nobody->uid) + "\n");
  EXPECT_FALSE(account_named("no-such-account-here"));
  EXPECT_TRUE(run_program({"/nonexistent/program"}, {}, std::chrono::seconds(30), as).start_error);
}

}  // namespace
}  // namespace kr::process
