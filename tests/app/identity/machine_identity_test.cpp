// The PC's identity file: created once, read as it is, never replaced when
// it cannot be read, and the same for processes that start together.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/identity/machine_identity.h"
#include "db/error.h"
#include "tests/support/temp_dir.h"

namespace kr::app {
namespace {

// Exercises machine_identity and machine_id_path, using real files in temporary folders: what is
// created, what is read back, and which text an Error carries when the file system refuses. A case
// may seed the file with write_file, then call machine_identity and compare slurp's raw bytes with
// the returned string, so that both the answer and the disk are checked. The last two tests race
// the first creation, once between forked processes and once between threads.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary) << content;
}

// Used with regex_match, which must cover the whole string, so a stray space or line end fails
// too. machine-1700000000000-1f2a fits: 13 digits, then four hex digits where two are the least.
const std::regex kCreatedForm("machine-[0-9]{13}-[0-9a-f]{2,}");

TEST(MachineIdPath, ReplacesTheFileName) {
  EXPECT_EQ(machine_id_path("/data/kavrelo/pos.sqlite"), std::filesystem::path("/data/kavrelo/machine-id.txt"));
}

TEST(MachineIdentity, MissingFileIsCreatedInMissingFoldersAndKept) {
  test::TempDir dir;
  const auto path = dir / "a" / "b" / "machine-id.txt";
  const std::string id = machine_identity(path);
  EXPECT_TRUE(std::regex_match(id, kCreatedForm)) << id;
  EXPECT_EQ(slurp(path), id);  // no line end written
  EXPECT_EQ(machine_identity(path), id);
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST(MachineIdentity, ExistingContentIsReadTrimmedAndLeftAlone) {
  struct Case {
    std::string content;
    std::string identity;
  } cases[] = {
      {"  abc\n", "abc"},
      {"\u00A0\t{legacy id with spaces}\u3000\r\n", "{legacy id with spaces}"},
      {"machine-1700000000000-1f2a", "machine-1700000000000-1f2a"},
  };
  // Trimming covers Unicode blanks as well as ASCII ones: U+00A0 in front and U+3000 behind go,
  // while the spaces inside the braces stay. Content need not have the created form, so abc is
  // accepted.
  for (const auto& c : cases) {
    test::TempDir dir;
    const auto path = dir / "machine-id.txt";
    write_file(path, c.content);
    EXPECT_EQ(machine_identity(path), c.identity);
    EXPECT_EQ(slurp(path), c.content) << "the file must not be rewritten";
  }
}

TEST(MachineIdentity, EmptyOrBlankFileGetsANewIdentity) {
  // U+2028, the line separator, counts as blank, so a file holding nothing else is treated like an
  // empty one.
  for (const std::string content : {"", " \n\t\r\n ", "\u2028"}) {
    test::TempDir dir;
    const auto path = dir / "machine-id.txt";
    write_file(path, content);
    const std::string id = machine_identity(path);
    EXPECT_TRUE(std::regex_match(id, kCreatedForm)) << id;
    EXPECT_EQ(slurp(path), id);
  }
}

TEST(MachineIdentity, FileThatIsNotUtf8FailsAndStays) {
  test::TempDir dir;
  const auto path = dir / "machine-id.txt";
  // The bytes FF and FE never occur in UTF-8, so the text is invalid despite its readable start.
  const std::string bad = "abc\xFF\xFE";
  write_file(path, bad);
  try {
    machine_identity(path);
    FAIL() << "expected a failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "stream did not contain valid UTF-8");
  }
  EXPECT_EQ(slurp(path), bad);
}

TEST(MachineIdentity, UnwritableFolderGivesTheSystemText) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  test::TempDir dir;
  // Read and execute without write: the folder can be entered and listed, but no file can be
  // created in it.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  try {
    machine_identity(dir / "machine-id.txt");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "Permission denied");
  }
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
}

TEST(MachineIdentity, PathThroughAFileGivesTheSystemText) {
  test::TempDir dir;
  write_file(dir / "plain", "x");
  try {
    machine_identity(dir / "plain" / "machine-id.txt");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "Not a directory");
  }
}

// Several processes, each with its own descriptors and lock, released at
// the same moment through a pipe; every one must report the same identity.
TEST(MachineIdentity, ProcessesStartingTogetherAgree) {
  for (int round = 0; round < 5; ++round) {
    test::TempDir dir;
    const auto path = dir / "machine-id.txt";
    int go[2], results[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(results), 0);
    constexpr int kProcesses = 6;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // A pipe reports end of file only once every write end is closed. Without this the child's
        // own copy would keep its read below waiting forever.
        close(go[1]);
        char c;
        (void)!read(go[0], &c, 1);  // returns when the parent closes its end
        std::string line;
        try {
          line = machine_identity(path);
        } catch (const Error& e) {
          line = std::string("error: ") + e.what();
        }
        line += '\n';  // one short write: atomic on a pipe
        (void)!write(results[1], line.data(), line.size());
        // _exit skips destructors and exit handlers, so a child neither runs the destructor of dir
        // nor flushes output buffered by the parent.
        _exit(0);
      }
      children.push_back(pid);
    }
    close(go[0]);
    // The parent gives up its write end so that the read loop below can reach end of file.
    close(results[1]);
    close(go[1]);  // start them all
    // Waiting before reading works because six short lines fit in the pipe's buffer, so no child
    // blocks in write.
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string all;
    char buf[512];
    for (ssize_t n; (n = read(results[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    close(results[0]);

    std::istringstream lines(all);
    std::vector<std::string> ids;
    for (std::string l; std::getline(lines, l);) ids.push_back(l);
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kProcesses));
    for (const auto& id : ids) EXPECT_EQ(id, slurp(path));
    EXPECT_TRUE(std::regex_match(ids[0], kCreatedForm)) << ids[0];
  }
}

TEST(MachineIdentity, ThreadsWithTheirOwnDescriptorsAgree) {
  test::TempDir dir;
  const auto path = dir / "machine-id.txt";
  // Sized before any thread starts: each thread writes its own element through a reference, so the
  // vector must not grow, and no lock is needed.
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (auto& id : ids) threads.emplace_back([&] { id = machine_identity(path); });
  for (auto& t : threads) t.join();
  for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
  EXPECT_EQ(slurp(path), ids[0]);
}

}  // namespace
}  // namespace kr::app
