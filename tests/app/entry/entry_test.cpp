// The process entry: one instance per user and data folder, the context's
// large-stack thread, the command line and the exit codes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <pthread.h>
#include <signal.h>

#include "app/entry/command_line.h"
#include "app/entry/large_stack_thread.h"
#include "app/entry/process.h"
#include "app/entry/single_instance.h"
#include "app/startup/exit.h"
#include "app/version.h"
#include "db/error.h"
#include "db/frame/db_state.h"
#include "db/open/open_database.h"
#include "tests/support/temp_dir.h"

namespace kr::app::entry {
namespace {

TEST(SingleInstance, ALaterLaunchAsksTheRunningOneToShowItsWindowAndEnds) {
  test::TempDir dir;
  InstancePaths paths{dir / "instance.lock", dir / "instance.sock"};
  std::mutex m;
  std::condition_variable cv;
  int knocks = 0;
  auto first = SingleInstance::claim(paths, [&] {
    std::lock_guard lock(m);
    ++knocks;
    cv.notify_all();
  });
  ASSERT_NE(first, nullptr);

  EXPECT_EQ(SingleInstance::claim(paths, [] {}), nullptr);  // answered only after the knock was handled
  {
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return knocks == 1; }));
  }
  EXPECT_EQ(SingleInstance::claim(paths, [] {}), nullptr);
  EXPECT_EQ(knocks, 2);

  first.reset();  // the instance ended: the next launch runs
  EXPECT_NE(SingleInstance::claim(paths, [] {}), nullptr);
}

// The lock is the data folder's own: a second copy started with another
// runtime folder (another session, a script, sudo) is still refused.
TEST(SingleInstance, TheLockLivesInTheDataFolderWhateverTheRuntimeFolder) {
  test::TempDir data, run_a, run_b;
  setenv("XDG_RUNTIME_DIR", run_a.path().c_str(), 1);
  auto first = SingleInstance::claim(instance_paths(data / "shop"), [] {});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(instance_paths(data / "shop").lock, data / "shop" / "instance.lock");

  setenv("XDG_RUNTIME_DIR", run_b.path().c_str(), 1);
  EXPECT_EQ(SingleInstance::claim(instance_paths(data / "shop"), [] {}), nullptr);
  EXPECT_NE(SingleInstance::claim(instance_paths(data / "other"), [] {}), nullptr);  // another data folder

  // A data folder too deep for a socket name still locks there, and knocks
  // through the runtime folder.
  const auto deep = data / std::string(120, 'd');
  const auto paths = instance_paths(deep);
  EXPECT_EQ(paths.lock, deep / "instance.lock");
  EXPECT_EQ(paths.socket.parent_path(), run_b.path());
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(LargeStackThread, RunsWithAnEightMebibyteStackAndReportsAFault) {
  std::size_t stack = 0;
  auto fault = run_on_large_stack(
      [&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
      },
      "kr-context");
  EXPECT_FALSE(fault);
  EXPECT_GE(stack, kContextStackBytes);
  EXPECT_EQ(run_on_large_stack([] { throw std::runtime_error("generated table broken"); }, "kr-context"),
            "generated table broken");
}

TEST(CommandLine, ReadsOnlyTheProgramsOwnFlags) {
  EXPECT_EQ(parse_command_line({"--serve", "127.0.0.1:8686"}).serve, "127.0.0.1:8686");
  EXPECT_EQ(parse_command_line({"x", "--serve=127.0.0.1:1", "--other"}).serve, "127.0.0.1:1");
  EXPECT_FALSE(parse_command_line({"--whatever", "file.txt"}).serve);
  EXPECT_TRUE(parse_command_line({"--phone", "--serve", "127.0.0.1:1"}).phone);
  EXPECT_FALSE(parse_command_line({"--serve", "127.0.0.1:1"}).phone);
  EXPECT_TRUE(parse_command_line({"--list-commands"}).list_commands);
  EXPECT_THROW(parse_command_line({"--serve"}), Error);
  EXPECT_THROW(parse_command_line({"--serve", "--list-commands"}), Error);
}

// --version and --help print and end before anything starts: no context, no
// data folder, no window.
TEST(ProcessEntry, VersionAndHelpPrintAndEnd) {
  ProcessSeams nothing;
  nothing.build_context = [] { ADD_FAILURE() << "no context is built to print the version"; };
  nothing.setup = [](App&) { ADD_FAILURE() << "no set-up runs to print the version"; };
  struct Case {
    std::vector<std::string> args;
    std::string starts;
  } cases[] = {
      {{"--version"}, std::string(kName) + " " + kVersion + "\n"},
      {{"--serve", "127.0.0.1:0", "--version"}, std::string(kName) + " " + kVersion + "\n"},
      {{"--help"}, "Usage: kavrelo [options]\n"},
      {{"-h"}, "Usage: kavrelo [options]\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    const int code = run_process(c.args, nothing);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0) << c.args[0];
    EXPECT_TRUE(out.starts_with(c.starts)) << out;
  }
}

TEST(ProcessEntry, ExitCodes) {
  test::TempDir dir;
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);

  ProcessSeams recovery;
  recovery.legacy_recovery = [](const std::vector<std::string>& args) -> std::optional<int> {
    if (!args.empty() && args[0] == "--recover-legacy-backup") return 7;
    return std::nullopt;
  };
  recovery.build_context = [] { FAIL() << "no context is built for the recovery step"; };
  EXPECT_EQ(run_process({"--recover-legacy-backup"}, recovery), 7);

  ProcessSeams broken;
  broken.build_context = [] { throw std::runtime_error("bad context"); };
  EXPECT_EQ(run_process({}, broken), kExitFatal);

  // Refused once the application runs: the process ends as a stop ends it,
  // never through the application's destruction under its threads.
  EXPECT_EXIT(run_process({"--serve", "0.0.0.0:0"}, ProcessSeams{}), ::testing::ExitedWithCode(kExitFatal),
              "refusing to serve on 0.0.0.0:0");
  EXPECT_EQ(run_process({"--serve"}, ProcessSeams{}), kExitFatal);  // refused before anything starts

  // A window that runs and closes: its exit code is the process's, and the
  // shop's file is noted as cleanly stopped, as after a stop signal.
  const auto file = dir / "shop.sqlite";
  for (int code : {0, 3}) {
    std::filesystem::remove(file.native() + ".clean-stop");
    ProcessSeams desktop;
    desktop.display_available = [] { return true; };
    desktop.setup = [&](App& app) {
      const db::DatabaseTarget target = db::SqliteTarget{file};
      app.manage(std::make_shared<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target)));
    };
    desktop.run_desktop = [code](Invoker&, EventBus&, const std::string&) { return code; };
    EXPECT_EXIT(run_process({}, desktop), ::testing::ExitedWithCode(code), "");
    EXPECT_TRUE(std::filesystem::exists(file.native() + ".clean-stop")) << code;
  }

  // A program started again in place (an update, a shop's restart) is exec'd
  // from one of the program's own threads, which hold SIGINT and SIGTERM
  // back, and it inherits that mask: its window must still take them.
  {
    ProcessSeams desktop;
    desktop.display_available = [] { return true; };
    desktop.run_desktop = [](Invoker&, EventBus&, const std::string&) {
      sigset_t now;
      pthread_sigmask(SIG_SETMASK, nullptr, &now);
      return sigismember(&now, SIGTERM) == 1 || sigismember(&now, SIGINT) == 1 ? 5 : 0;
    };
    EXPECT_EXIT(
        {
          sigset_t stop;
          sigemptyset(&stop);
          sigaddset(&stop, SIGINT);
          sigaddset(&stop, SIGTERM);
          pthread_sigmask(SIG_BLOCK, &stop, nullptr);
          run_process({}, desktop);
        },
        ::testing::ExitedWithCode(0), "");
  }

  // A second launch on a data folder that a running instance holds says so
  // and fails, whatever its runtime folder.
  {
    auto running = SingleInstance::claim(instance_paths(dir / "data" / "kavrelo"), [] {});
    ASSERT_NE(running, nullptr);
    test::TempDir other_run;
    setenv("XDG_RUNTIME_DIR", other_run.path().c_str(), 1);
    ProcessSeams second;
    second.setup = [](App&) { throw ExitProcess{99}; };  // a second launch must never get this far
    EXPECT_EQ(run_process({"--serve", "127.0.0.1:0"}, second), kExitAlreadyRunning);
  }
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace kr::app::entry
