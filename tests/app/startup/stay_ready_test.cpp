// Staying ready on the host: the autostart entry, the sleep lock held by a
// systemd-inhibit child, and the owner's marker file.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/startup/stay_ready.h"
#include "db/error.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kr::app {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

TEST(AutostartEntry, WrittenQueriedAndRemovedForThisProgramOnly) {
  test::TempDir dir;
  const auto entry = dir / "autostart" / "kavrelo.desktop";
  const std::string exe = "/opt/caisse 2/kavrelo";
  EXPECT_FALSE(query_start_with_system(entry, exe));
  set_start_with_system(entry, exe, true);
  EXPECT_EQ(read_file(entry),
            "[Desktop Entry]\nType=Application\nName=Kavrelo\nExec=\"/opt/caisse 2/kavrelo\"\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_TRUE(query_start_with_system(entry, exe));
  EXPECT_FALSE(query_start_with_system(entry, std::string("/opt/caisse 2/kavrelo-old")));
  EXPECT_FALSE(query_start_with_system(entry, std::nullopt));

  // Paths with the characters the format escapes read back as themselves.
  // A line break or tab in the path stays inside the one Exec value: the
  // entry never gains a line that starts another program.
  for (const std::string odd : {"/opt/a\"b/kavrelo", "/opt/100%/kavrelo", "/opt/back\\slash/k$x`",
                                "/opt/x\nExec=/bin/sh -c evil\nX=/kavrelo", "/opt/tab\there\r/kavrelo"}) {
    set_start_with_system(entry, odd, true);
    EXPECT_TRUE(query_start_with_system(entry, odd)) << odd << "\n" << read_file(entry);
    const std::string text = read_file(entry);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
    EXPECT_EQ(text.find('\t'), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  }

  // Another installation's entry reads false, and turning off leaves it.
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Kavrelo\nExec=\"/usr/bin/other\"\n";
  set_start_with_system(entry, exe, false);
  EXPECT_TRUE(std::filesystem::exists(entry));
  set_start_with_system(entry, exe, true);
  EXPECT_TRUE(query_start_with_system(entry, exe));
  set_start_with_system(entry, exe, false);
  EXPECT_FALSE(std::filesystem::exists(entry));

  // A folder that cannot be made.
  std::ofstream(dir / "file") << "x";
  EXPECT_TRUE(error_of([&] { set_start_with_system(dir / "file" / "autostart" / "kavrelo.desktop", exe, true); })
                  .starts_with("shop:startup-failed: "));
}

// The desktop's own switch (its startup-applications settings) keeps the
// entry and marks it off: the program does not start with the session, so
// the switch must read off, and turning it on must start it again.
TEST(AutostartEntry, AnEntryTheDesktopSwitchedOffReadsOff) {
  test::TempDir dir;
  const auto entry = dir / "autostart" / "kavrelo.desktop";
  const std::string exe = "/opt/kavrelo/kavrelo";
  const std::string ours =
      "[Desktop Entry]\nType=Application\nName=Kavrelo\nExec=\"/opt/kavrelo/kavrelo\"\n";
  for (const std::string off : {"X-GNOME-Autostart-enabled=false\n", "Hidden=true\n", "Hidden = true\n"}) {
    std::filesystem::create_directories(entry.parent_path());
    std::ofstream(entry) << ours << off;
    EXPECT_FALSE(query_start_with_system(entry, exe)) << off;
    set_start_with_system(entry, exe, true);
    EXPECT_TRUE(query_start_with_system(entry, exe)) << off;
    EXPECT_EQ(read_file(entry).find(off), std::string::npos) << read_file(entry);
  }
  // Marks of another group, or switched on, change nothing.
  std::ofstream(entry) << ours << "X-GNOME-Autostart-enabled=true\nHidden=false\n[Desktop Action x]\nHidden=true\n";
  EXPECT_TRUE(query_start_with_system(entry, exe));
}

TEST(AutostartEntry, FollowsXdgConfigHome) {
  test::ScopedEnv config("XDG_CONFIG_HOME", "/tmp/kr-config");
  EXPECT_EQ(autostart_entry_path(), std::filesystem::path("/tmp/kr-config/autostart/kavrelo.desktop"));
  test::ScopedEnv relative("XDG_CONFIG_HOME", "relative");
  test::ScopedEnv home("HOME", "/home/amel");
  EXPECT_EQ(autostart_entry_path(), std::filesystem::path("/home/amel/.config/autostart/kavrelo.desktop"));
}

class FakeInhibit : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto program = dir_ / "systemd-inhibit";
    // Written aside and moved in place, so that the file is whole once it is there.
    // bash, as the real program, keeps the signals held back that it was
    // started with (dash lets them all through).
    const auto args = (dir_ / "args").string();
    std::ofstream(program) << "#!/bin/bash\necho \"$@\" > '" << args << ".part' && mv '" << args << ".part' '" << args
                           << "'\nexec sleep 1000\n";
    ::chmod(program.c_str(), 0755);
  }
  bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }
  bool wait_for_file(const std::filesystem::path& p) {
    for (int i = 0; i < 6000 && !std::filesystem::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(p);
  }
  test::TempDir dir_;
  test::ScopedEnv path_{"PATH", dir_.path().string() + ":/usr/bin:/bin"};
};

TEST_F(FakeInhibit, HoldsTheLockWhileOnAndLetsGoWhenOff) {
  KeepAwake awake(false);
  awake.step();
  EXPECT_EQ(awake.child(), std::nullopt) << "nothing while off";
  awake.set(true);
  awake.step();
  const auto pid = awake.child();
  ASSERT_TRUE(pid);
  ASSERT_TRUE(wait_for_file(dir_ / "args"));
  EXPECT_EQ(read_file(dir_ / "args"),
            "--what=sleep:idle --mode=block --who=Kavrelo --why=The shop's database is served from this PC sleep infinity\n");
  awake.step();
  EXPECT_EQ(awake.child(), pid) << "one child while on";

  // A child that ended is started again at the next check.
  ::kill(*pid, SIGKILL);
  for (int i = 0; i < 6000 && awake.child() == pid; ++i) {
    awake.step();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(awake.child());
  EXPECT_NE(awake.child(), pid);

  const auto second = *awake.child();
  awake.set(false);
  awake.step();
  EXPECT_EQ(awake.child(), std::nullopt);
  EXPECT_FALSE(alive(second));
}

// The program holds SIGINT and SIGTERM back in every thread, this one's
// included. The lock's child must not inherit that: it would outlive the
// program (its parent-death signal is SIGTERM) and keep the PC awake, and
// turning the lock off would wait for ever on a child that never ends.
bool holds_back(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigBlk:")) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

TEST_F(FakeInhibit, TheChildEndsWhenToldThoughTheProgramHoldsStopSignalsBack) {
  sigset_t stop, before;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stop, &before), 0);
  KeepAwake awake(false);
  awake.set(true);
  awake.step();
  const auto pid = awake.child();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_TRUE(pid);
  ASSERT_TRUE(wait_for_file(dir_ / "args"));
  const bool term_held = holds_back(*pid, SIGTERM);
  EXPECT_FALSE(term_held);
  EXPECT_FALSE(holds_back(*pid, SIGINT));
  if (term_held) ::kill(*pid, SIGKILL);  // so that the step below does not wait for ever
  awake.set(false);
  awake.step();
  EXPECT_EQ(awake.child(), std::nullopt);
  EXPECT_FALSE(alive(*pid));
}

TEST_F(FakeInhibit, WithoutTheProgramOneLineSaysSo) {
  test::ScopedEnv bare("PATH", (dir_ / "empty").string());
  KeepAwake awake(false);
  awake.set(true);
  testing::internal::CaptureStderr();
  awake.step();
  awake.step();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[startup] keep-awake not available here: systemd-inhibit is not installed\n");
  EXPECT_EQ(awake.child(), std::nullopt);
}

TEST_F(FakeInhibit, OwnersChoiceIsKeptInTheMarker) {
  const auto entry = dir_ / "config" / "autostart" / "kavrelo.desktop";
  const std::string exe = "/opt/kavrelo/kavrelo";
  {
    KeepAwake awake(false);
    set_stay_ready(dir_.path(), false, awake);
    EXPECT_EQ(read_file(dir_ / "stay-ready-off"), "The owner turned off starting with Windows and staying awake.\n");
    EXPECT_FALSE(awake.on());
    apply_stay_ready_at_launch(dir_.path(), awake, entry, exe);
    EXPECT_FALSE(awake.on());
    EXPECT_FALSE(std::filesystem::exists(entry)) << "the owner's choice holds at start";
  }
  {
    KeepAwake awake(false);
    set_stay_ready(dir_.path(), true, awake);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "stay-ready-off"));
    EXPECT_TRUE(awake.on());
  }
  KeepAwake awake(false);
  apply_stay_ready_at_launch(dir_.path(), awake, entry, exe);
  EXPECT_TRUE(awake.on());
  EXPECT_TRUE(query_start_with_system(entry, exe));
}

}  // namespace
}  // namespace kr::app
