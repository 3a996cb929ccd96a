// The folder swap with a failure injected at each of its steps: the old
// folder is back under its name and the staged one is gone.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "app/update/folder_swap.h"
#include "db/error.h"
#include "tests/app/update/update_fixtures.h"
#include "tests/support/temp_dir.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;

// Fails the `fail_at`th call (renames and flushes counted together).
class FailingFs : public app::update::SwapFileSystem {
 public:
  explicit FailingFs(int fail_at) : fail_at_(fail_at) {}
  int rename(const fs::path& from, const fs::path& to) override {
    return ++calls_ == fail_at_ ? EIO : SwapFileSystem::rename(from, to);
  }
  int fsync_folder(const fs::path& folder) override {
    return ++calls_ == fail_at_ ? EIO : SwapFileSystem::fsync_folder(folder);
  }
  int calls_ = 0;

 private:
  int fail_at_;
};

void fill(const fs::path& dir, const std::string& text) {
  fs::create_directories(dir / "lib");
  std::ofstream(dir / "kavrelo") << text;
  std::ofstream(dir / "lib" / "x") << text;
}

TEST(FolderSwap, EachFailingStepPutsTheOldFolderBack) {
  const struct {
    int fail_at;
    const char* reason;
  } cases[] = {
      {1, "the program folder cannot be set aside: Input/output error"},
      {2, "the new program folder cannot be put in place: Input/output error"},
      {3, "the program's folder cannot be flushed: Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail_at);
    TempDir dir;
    const fs::path folder = dir / "kavrelo", staged = dir / "kavrelo.new-1";
    fill(folder, "old");
    fill(dir / "kavrelo.previous", "older");
    fill(staged, "new");
    const auto before = folder_snapshot(folder);
    FailingFs sys(c.fail_at);
    try {
      app::update::swap_in_folder(staged, folder, sys);
      ADD_FAILURE() << "the swap went through";
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), c.reason);
    }
    EXPECT_EQ(folder_snapshot(folder), before);
    EXPECT_FALSE(fs::exists(staged));
  }
}

TEST(FolderSwap, KeepsTheOldFolderAsPrevious) {
  TempDir dir;
  const fs::path folder = dir / "kavrelo", staged = dir / "kavrelo.new-1";
  fill(folder, "old");
  fill(dir / "kavrelo.previous", "older");
  fill(staged, "new");
  const auto old = folder_snapshot(folder), fresh = folder_snapshot(staged);
  FailingFs sys(0);
  app::update::swap_in_folder(staged, folder, sys);
  EXPECT_EQ(sys.calls_, 3);
  EXPECT_EQ(folder_snapshot(folder), fresh);
  EXPECT_EQ(folder_snapshot(dir / "kavrelo.previous"), old);
  EXPECT_FALSE(fs::exists(staged));
}

// A number that names no process: a child that has exited and been reaped.
pid_t gone_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(FolderSwap, LeftoversOfAKilledInstallGoAndNothingElse) {
  TempDir dir;
  const fs::path folder = dir / "kavrelo";
  fill(folder, "old");
  const std::string gone = "kavrelo.new-" + std::to_string(gone_pid());
  const std::string mine = "kavrelo.new-" + std::to_string(::getpid());
  const std::string alive = "kavrelo.new-1";  // init never goes away
  for (const auto& name : {gone, mine, alive, std::string("kavrelo.new-x1"), std::string("kavrelo.previous"),
                           std::string("other.new-99999999")})
    fill(dir / name, "staged");
  std::ofstream(dir / "kavrelo.new-2") << "a file, not a folder";
  const fs::path link = dir / ("kavrelo.new-" + std::to_string(gone_pid()));
  fs::create_directory_symlink(folder, link);
  const auto kept = folder_snapshot(folder);

  app::update::remove_stale_staging(folder);

  EXPECT_FALSE(fs::exists(dir / gone));
  EXPECT_FALSE(fs::exists(dir / mine));
  for (const char* name : {"kavrelo.new-1", "kavrelo.new-x1", "kavrelo.previous", "other.new-99999999", "kavrelo.new-2"})
    EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(folder_snapshot(folder), kept);
}

}  // namespace
}  // namespace kr::test
