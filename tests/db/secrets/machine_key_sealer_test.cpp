// The machine sealer: round trips, the key file, foreign and damaged blobs,
// and two processes creating the key at the same moment.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "db/error.h"
#include "db/secrets/machine_key_sealer.h"
#include "db/secrets/protected_secret.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kr::secrets {
namespace {

namespace fs = std::filesystem;

// Only Error is caught, so any other exception escapes and fails the calling test. The placeholder
// text makes an unexpected success show up as a mismatch in EXPECT_EQ.
std::string error_of(auto&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

// Reads in binary mode so no byte is translated. A file that cannot be opened yields an empty
// string, which the caller's size assertion then catches.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MachineKeySealer, RoundTripsAnyBytesUnderOneKeyFile) {
  test::TempDir dir;
  MachineKeySealer sealer(dir / "keys");
  // The last case needs its explicit length of 3: built from the bare literal, the string would
  // stop at the leading NUL and repeat the empty case.
  const std::string cases[] = {"", "postgres://pos:pw@db-server/pos", "mot de passe é€😀", std::string("\0\xff\x01", 3)};
  for (const std::string& clear : cases) {
    const std::string blob = sealer.seal(clear);
    // One version byte, a 12-byte nonce and a 16-byte tag surround a ciphertext as long as the
    // clear text, so the empty string seals to 29 bytes.
    EXPECT_EQ(blob.size(), clear.size() + 1 + 12 + 16);
    // Searching for an empty string finds it at position 0, so the empty case would fail this
    // check without proving a leak.
    if (!clear.empty()) {
      EXPECT_EQ(blob.find(clear), std::string::npos);
    }
    EXPECT_EQ(sealer.unseal(blob), clear);
    EXPECT_EQ(MachineKeySealer(dir / "keys").unseal(blob), clear) << "a fresh sealer reads the same key file";
  }
  EXPECT_NE(sealer.seal("same"), sealer.seal("same")) << "every seal draws a fresh nonce";

  const fs::path key = dir / "keys" / kMachineKeyFileName;
  EXPECT_EQ(fs::file_size(key), 32u);
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  // The mask drops the file type bits that stat reports next to the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "keys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "a key folder the sealer makes is this user's alone";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "keys"), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

// Two folders stand for two machines. The order matters: the missing key must be checked before
// the first seal in "here" creates one.
TEST(MachineKeySealer, RefusesBlobsItDidNotMake) {
  test::TempDir dir;
  MachineKeySealer here(dir / "here"), there(dir / "there");
  const std::string blob = there.seal("secret");

  EXPECT_EQ(error_of([&] { here.unseal(blob); }),
            "this machine has no key for sealed data (" + (dir / "here" / kMachineKeyFileName).string() + " is missing)");
  EXPECT_FALSE(fs::exists(dir / "here" / kMachineKeyFileName)) << "unsealing never creates a key";

  // From now on both folders hold a key, so the same blob gets past the key lookup and fails on
  // authentication instead.
  here.seal("makes this machine's key");
  EXPECT_EQ(error_of([&] { here.unseal(blob); }), "the sealed data does not open with this machine's key");

  struct Case {
    const char* name;
    std::string blob;
    std::string error;
  };
  // Changes one bit and keeps the length. In this 35-byte blob, byte 0 is the version, 1 to 12 the
  // nonce, 13 to 18 the ciphertext and the last 16 the tag.
  auto flipped = [&](std::size_t at) {
    std::string b = blob;
    b[at] = static_cast<char>(b[at] ^ 0x01);
    return b;
  };
  // The length limit is 29 bytes, the size of an empty secret's blob. 28 bytes are therefore "too
  // short", while the cut tail leaves 34, passes the length check and is refused by the tag.
  const Case cases[] = {
      {"empty", "", "the sealed data is damaged (too short)"},
      {"truncated", blob.substr(0, 28), "the sealed data is damaged (too short)"},
      {"unknown version", "\x02" + blob.substr(1), "the sealed data has an unknown format"},
      {"nonce altered", flipped(3), "the sealed data does not open with this machine's key"},
      {"ciphertext altered", flipped(14), "the sealed data does not open with this machine's key"},
      {"tag altered", flipped(blob.size() - 1), "the sealed data does not open with this machine's key"},
      {"tail cut", blob.substr(0, blob.size() - 1), "the sealed data does not open with this machine's key"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of([&] { there.unseal(c.blob); }), c.error) << c.name;
  // The untouched blob still opens, so the refusals above come from the alterations and not from a
  // spoilt key.
  EXPECT_EQ(there.unseal(blob), "secret");
}

TEST(MachineKeySealer, ReportsADamagedOrUnwritableKey) {
  test::TempDir dir;
  fs::create_directories(dir / "short");
  // The temporary stream closes at the end of the statement, so its 9 bytes are on disk before the
  // sealer looks for a 32-byte key.
  std::ofstream(dir / "short" / kMachineKeyFileName) << "too short";
  EXPECT_EQ(error_of([&] { MachineKeySealer(dir / "short").seal("x"); }),
            "the machine key " + (dir / "short" / kMachineKeyFileName).string() + " is damaged");

  // A regular file in the parent's place makes creating the folder fail whatever rights the test
  // runs with, root included.
  std::ofstream(dir / "file") << "a file where the folder should be";
  const std::string err = error_of([&] { MachineKeySealer(dir / "file" / "keys").seal("x"); });
  EXPECT_TRUE(err.starts_with("cannot create the machine key folder " + (dir / "file" / "keys").string() + ": "))
      << err;
  // 20 is ENOTDIR on Linux. The system's wording between the prefix and this suffix is left
  // unchecked.
  EXPECT_TRUE(err.ends_with("(os error 20)")) << err;
}

TEST(MachineKeySealer, ProcessesCreatingTheKeyTogetherAgreeOnOne) {
  test::TempDir dir;
  const fs::path keys = dir / "keys";
  constexpr int kProcesses = 8;
  // Closing "go" is the starting signal for the children; "results" carries their sealed texts
  // back to the parent.
  int go[2], results[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(results), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must close its own copy of the write end, or its read below would never see the
    // end of the pipe. It leaves through _exit so that neither this frame's destructors nor the
    // test runner's exit work run a second time in the child.
    if (pid == 0) {
      ::close(go[1]);
      char c;
      (void)::read(go[0], &c, 1);  // returns when the parent closes the pipe: all start together
      int code = 0;
      try {
        // The newline separates the children's records; the prefix and hex digits cannot contain
        // one.
        const std::string sealed = db::protect_database_secret("shared secret", MachineKeySealer(keys)) + "\n";
        // A record is 14 + 2 * (13 + 29) + 1 = 99 bytes, below the size up to which POSIX keeps a
        // pipe write whole, so the children's lines cannot mix. Exit code 2 means a short write, 1
        // an exception.
        code = ::write(results[1], sealed.data(), sealed.size()) == static_cast<ssize_t>(sealed.size()) ? 0 : 2;
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  ::close(results[1]);
  // Waiting before reading cannot block: the eight records total 792 bytes and fit in the pipe's
  // buffer.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string out;
  char buf[4096];
  // The parent has closed its write end and the children have exited, so read returns 0 once the
  // data is drained.
  for (ssize_t n; (n = ::read(results[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(results[0]);

  const std::string key = file_bytes(keys / kMachineKeyFileName);
  ASSERT_EQ(key.size(), 32u);
  MachineKeySealer sealer(keys);
  int lines = 0;
  for (std::size_t pos = 0, nl; (nl = out.find('\n', pos)) != std::string::npos; pos = nl + 1, ++lines) {
    // A child that had sealed under a key other than the one left in the file would fail here.
    EXPECT_EQ(db::unprotect_database_secret(out.substr(pos, nl - pos), sealer), "shared secret");
  }
  EXPECT_EQ(lines, kProcesses);
  EXPECT_EQ(std::distance(fs::directory_iterator(keys), fs::directory_iterator()), 1)
      << "the losers' candidate keys are removed";
}

TEST(MachineKeySealer, FolderComesFromTheEnvironmentAtEveryCall) {
  test::TempDir dir;
  std::string blob;
  {
    test::ScopedEnv env("KR_MACHINE_KEY_DIR", (dir / "one").string());
    EXPECT_EQ(machine_key_dir(), dir / "one");
    // The blob outlives this block so that it can be tried under the second folder.
    blob = machine_sealer().seal("secret");
    EXPECT_TRUE(fs::exists(dir / "one" / kMachineKeyFileName));
  }
  test::ScopedEnv env("KR_MACHINE_KEY_DIR", (dir / "two").string());
  // This seal also creates the second folder's key. Without it, the unseal below would report a
  // missing key and not a foreign blob.
  EXPECT_EQ(machine_sealer().seal("other").size(), 1 + 12 + 5 + 16);
  EXPECT_TRUE(fs::exists(dir / "two" / kMachineKeyFileName));
  EXPECT_EQ(error_of([&] { machine_sealer().unseal(blob); }), "the sealed data does not open with this machine's key");
}

}  // namespace
}  // namespace kr::secrets
