#pragma once
// Fault seams for the robustness suites. Compiled in only when the build sets
// the CMake option KR_TEST_SEAMS (the test and robustness builds): without it
// the connections and the dispatcher make no call here, and `arm` refuses.
//
// A seam is armed by the variable KR_TEST_SEAM (read at the first statement)
// or by `arm`, with one of:
//   fail:<cmd>:<N>          statement N of <cmd>'s first call fails
//   walk:<cmd>              call k of <cmd> fails at its statement k
//   kill:<cmd>:<N>          SIGKILL before statement N of <cmd>'s first call
//                           (<cmd> "*": statement N counted from start-up)
//   pause:<cmd>:<N>:<file>  before statement N of <cmd>'s first call, writes
//                           <file> and waits (up to a minute) for <file>.go
// Statements are every execute, query and batch on the connection, BEGIN and
// COMMIT included; the count restarts at each call of the command. A failure
// is a real one: SQLite answers "disk I/O error" without running the
// statement, PostgreSQL runs a statement that raises, so the transaction is
// left aborted as a server fault leaves it. Each firing logs
// "[test-seam] <kind> <cmd> #<N>", then the statement's text on a line of its
// own ("[test-seam] statement: ...").
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kr::db::seam {

enum class Kind { Fail, Walk, Kill, Pause };

// What a connection must do before a statement.
enum class Action { Run, Fail };

// Whether this build has the seams (the CMake option KR_TEST_SEAMS).
bool enabled();

// Arms the seam from its text; throws kr::Error on a malformed text, or when
// the build has no seams. An empty text disarms it.
void arm(std::string_view spec);
void disarm();
// How many times the armed seam has fired since it was armed.
std::int64_t fired();
// The statement number of the last firing (0: none).
std::int64_t last_point();

// Marks the calling thread as running command `name` for its life.
class CommandScope {
 public:
  explicit CommandScope(std::string_view name);
  ~CommandScope();
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

 private:
  std::string previous_;
};

// Called by the connections before each statement (only in files compiled
// with KR_TEST_SEAMS: elsewhere the call is not even made).
Action before_statement(std::string_view sql);

// The Argon2 cost of the passkey hashes this process makes, from
// KR_TEST_PASSKEY_COST ("<memory KiB>,<passes>", memory 8 to 19456, passes 1
// or 2). Every test fixture hashes its seeded passkeys and signs people in,
// and at the shop's cost those hashes were most of the suite's time; the test
// runner sets a small cost. A stored hash names its own cost, so checking one
// follows it. Without the seams, or without a valid variable: none, and the
// shop's cost applies.
struct PasskeyCost {
  unsigned memory_kib;
  unsigned passes;
};
std::optional<PasskeyCost> passkey_cost();

// How far ahead of the system's clock this process's clock runs, from
// KR_TEST_CLOCK_AHEAD_SECONDS (0 to 10 years): a browser walk started again
// with it sees the days after the one it worked in. Without the seams, or
// without a valid variable: none.
std::optional<std::chrono::seconds> clock_ahead();

}  // namespace kr::db::seam
