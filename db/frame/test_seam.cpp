/*
 * Picks the database statement at which an armed fault strikes and carries the fault out there.
 * The seam's text is parsed into one process-wide Spec behind a mutex, while a thread-local record
 * tells which call of the armed command the thread is in and how many statements it has made.
 * CommandScope fills that record, so for a named command it must be open on the thread that runs
 * the statements; before_statement then advances the count, compares it with the target and
 * answers Run or Fail. Without KR_TEST_SEAMS, stubs take the place of all this.
 */
#include "db/frame/test_seam.h"

#include "db/error.h"

#ifdef KR_TEST_SEAMS

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace kr::db::seam {

namespace {

struct Spec {
  Kind kind = Kind::Fail;
  std::string cmd;
  std::int64_t n = 0;
  std::string file;
};

struct State {
  std::mutex m;
  std::optional<Spec> spec;
  std::int64_t calls = 0;  // calls of the armed command seen since arming
  std::atomic<std::int64_t> since_start{0};  // statements since start-up, for "kill:*:N"
  std::int64_t fired = 0;
  std::int64_t last_point = 0;
  bool env_read = false;
  // Set once the variable is read while nothing is armed: the tests' own
  // statements, nearly all of them, then pass without the mutex.
  std::atomic<bool> idle{false};
};

// Stays false until the environment has been read, so the first statement takes the locked path
// and reads it. The release store pairs with the acquire load in before_statement.
void note_idle_locked(State& st) { st.idle.store(st.env_read && !st.spec, std::memory_order_release); }

State& state() {
  static State s;
  return s;
}

// Kept per thread: a statement on a thread with no CommandScope of its own is not counted for a
// named command.
struct ThreadCall {
  std::string cmd;
  std::int64_t call = 0;  // which call of the armed command this is (1-based), 0: not the armed one
  std::int64_t statement = 0;
};
thread_local ThreadCall t_call;

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Fail: return "fail";
    case Kind::Walk: return "walk";
    case Kind::Kill: return "kill";
    case Kind::Pause: return "pause";
  }
  return "?";
}

// At most nine digits, so the sum cannot overflow: `12` gives 1 * 10 + 2 = 12, while `0`, `-3` and
// an empty text throw.
std::int64_t positive(std::string_view text, std::string_view spec) {
  std::int64_t v = 0;
  if (text.empty() || text.size() > 9) fail("invalid test seam `" + std::string(spec) + "`");
  for (char ch : text) {
    if (ch < '0' || ch > '9') fail("invalid test seam `" + std::string(spec) + "`");
    v = v * 10 + (ch - '0');
  }
  if (v < 1) fail("invalid test seam `" + std::string(spec) + "`");
  return v;
}

// `pause:save:2:C:/tmp/p` splits into `pause`, `save`, `2` and `C:/tmp/p`; `fail:save:2:x` has a
// part too many for its kind and is refused.
Spec parse(std::string_view spec) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const auto at = spec.find(':', from);
    // The pause file may itself hold colons: it takes the rest.
    if (at == std::string_view::npos || parts.size() == 3) {
      parts.push_back(spec.substr(from));
      break;
    }
    parts.push_back(spec.substr(from, at - from));
    from = at + 1;
  }
  Spec s;
  const auto bad = [&] { fail("invalid test seam `" + std::string(spec) + "`"); };
  if (parts.size() < 2 || parts[1].empty()) bad();
  s.cmd = std::string(parts[1]);
  if (parts[0] == "walk" && parts.size() == 2) {
    s.kind = Kind::Walk;
  } else if ((parts[0] == "fail" || parts[0] == "kill") && parts.size() == 3) {
    s.kind = parts[0] == "fail" ? Kind::Fail : Kind::Kill;
    s.n = positive(parts[2], spec);
  } else if (parts[0] == "pause" && parts.size() == 4 && !parts[3].empty()) {
    s.kind = Kind::Pause;
    s.n = positive(parts[2], spec);
    s.file = std::string(parts[3]);
  } else {
    bad();
  }
  if (s.cmd == "*" && s.kind != Kind::Kill) bad();
  return s;
}

void arm_locked(State& st, std::string_view spec) {
  // Cleared before parsing, so a malformed text throws with the previous seam already gone.
  st.spec.reset();
  st.calls = 0;
  st.fired = 0;
  st.last_point = 0;
  if (!spec.empty()) st.spec = parse(spec);
  note_idle_locked(st);
}

void read_env_locked(State& st) {
  if (st.env_read) return;
  // Set before parsing, so a malformed variable is reported once on stderr and then ignored.
  st.env_read = true;
  if (const char* v = std::getenv("KR_TEST_SEAM"); v && *v) {
    try {
      arm_locked(st, v);
    } catch (const Error& e) {
      std::fprintf(stderr, "[test-seam] %s\n", e.what());
    }
  }
  note_idle_locked(st);
}

void log_firing(const Spec& s, std::int64_t n, std::string_view sql) {
  std::fprintf(stderr, "[test-seam] %s %s #%lld\n", kind_name(s.kind), s.cmd.c_str(), static_cast<long long>(n));
  std::fprintf(stderr, "[test-seam] statement: %.*s\n", static_cast<int>(std::min<std::size_t>(sql.size(), 200)),
               sql.data());
  std::fflush(stderr);
}

void wait_for(const std::string& file) {
  {
    // The temporary stream closes here, so the file is written out before the polling starts.
    // After 6000 rounds of 10 ms the wait ends as if the go file had come.
    std::ofstream(file) << "paused\n";
  }
  const std::string go = file + ".go";
  for (int i = 0; i < 6000 && !std::filesystem::exists(go); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

bool enabled() { return true; }

std::optional<PasskeyCost> passkey_cost() {
  const char* v = std::getenv("KR_TEST_PASSKEY_COST");
  if (!v) return std::nullopt;
  unsigned memory = 0, passes = 0;
  char tail = 0;
  // `%c` catches text after the second number: `64,1` converts two items and passes, `64,1x`
  // converts three and is refused.
  if (std::sscanf(v, "%u,%u%c", &memory, &passes, &tail) != 2) return std::nullopt;
  if (memory < 8 || memory > 19456 || passes < 1 || passes > 2) return std::nullopt;
  return PasskeyCost{memory, passes};
}

std::optional<std::chrono::seconds> clock_ahead() {
  const char* v = std::getenv("KR_TEST_CLOCK_AHEAD_SECONDS");
  if (!v) return std::nullopt;
  long long seconds = 0;
  char tail = 0;
  if (std::sscanf(v, "%lld%c", &seconds, &tail) != 1 || seconds < 0 || seconds > 10LL * 366 * 86400)
    return std::nullopt;
  return std::chrono::seconds(seconds);
}

void arm(std::string_view spec) {
  State& st = state();
  std::lock_guard l(st.m);
  st.env_read = true;  // a call overrides the variable
  arm_locked(st, spec);
}

void disarm() { arm(""); }

std::int64_t fired() {
  State& st = state();
  std::lock_guard l(st.m);
  return st.fired;
}

std::int64_t last_point() {
  State& st = state();
  std::lock_guard l(st.m);
  return st.last_point;
}

CommandScope::CommandScope(std::string_view name) : previous_(t_call.cmd) {
  State& st = state();
  std::lock_guard l(st.m);
  read_env_locked(st);
  t_call = ThreadCall{std::string(name), 0, 0};
  // Numbered under the mutex, so two threads running the armed command at once get different
  // calls.
  if (st.spec && st.spec->cmd == name) t_call.call = ++st.calls;
}

CommandScope::~CommandScope() { t_call = ThreadCall{previous_, 0, 0}; }

Action before_statement(std::string_view sql) {
  State& st = state();
  if (st.idle.load(std::memory_order_acquire)) {
    // Counted on this path too, so a `*` seam armed later still numbers statements from start-up.
    st.since_start.fetch_add(1, std::memory_order_relaxed);
    return Action::Run;
  }
  std::unique_lock l(st.m);
  read_env_locked(st);
  const std::int64_t since_start = st.since_start.fetch_add(1, std::memory_order_relaxed) + 1;
  if (!st.spec) return Action::Run;
  const Spec& s = *st.spec;
  std::int64_t point = 0;
  if (s.cmd == "*") {
    point = since_start;
    if (point != s.n) return Action::Run;
  } else {
    if (t_call.call == 0) return Action::Run;
    point = ++t_call.statement;
    // Walk goes one statement further with each call: call 3 runs statements 1 and 2, fails at 3,
    // and lets 4 run because 4 != 3. A call with fewer statements than its own number does not
    // fire.
    const std::int64_t target = s.kind == Kind::Walk ? t_call.call : s.n;
    if (s.kind != Kind::Walk && t_call.call != 1) return Action::Run;
    if (point != target) return Action::Run;
  }
  ++st.fired;
  st.last_point = point;
  // Logged before acting, since SIGKILL ends the process at once.
  log_firing(s, point, sql);
  switch (s.kind) {
    case Kind::Kill:
      std::raise(SIGKILL);
      return Action::Run;
    case Kind::Pause: {
      // Copied while locked: `s` refers into the shared state, which another thread may re-arm
      // once the lock is released. Waiting unlocked lets the other threads' statements go on.
      const std::string file = s.file;
      l.unlock();
      wait_for(file);
      return Action::Run;
    }
    case Kind::Fail:
    case Kind::Walk:
      return Action::Fail;
  }
  return Action::Run;
}

}  // namespace kr::db::seam
#else

namespace kr::db::seam {

bool enabled() { return false; }
// An empty text is accepted, so clearing a seam works in either build.
void arm(std::string_view spec) {
  if (!spec.empty()) fail("test seams are not built (CMake option KR_TEST_SEAMS)");
}
void disarm() {}
std::int64_t fired() { return 0; }
std::int64_t last_point() { return 0; }
CommandScope::CommandScope(std::string_view) {}
CommandScope::~CommandScope() = default;
Action before_statement(std::string_view) { return Action::Run; }
std::optional<PasskeyCost> passkey_cost() { return std::nullopt; }
std::optional<std::chrono::seconds> clock_ahead() { return std::nullopt; }

}  // namespace kr::db::seam

#endif
