#pragma once
// The SQLite change poller: SQLite has no notifications, so while two or
// more till windows (or bridge event streams) are open on this PC, a thread
// reads the change journal every 700 ms and emits "kr-live" with the sorted,
// distinct domains of the tables changed since its last look. With fewer
// than two open it reads nothing and forgets its baseline; the baseline is
// taken when the second one opens (not at the next tick, which would swallow
// a change made in between), so only older changes are never announced.
// Read failures are silent; the next tick tries again.
//
// On PostgreSQL the listener does this job: the poller ends on its first
// tick.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <thread>

#include "app/command/invoke.h"
#include "db/frame/db_state.h"

namespace kr::app {

struct LivePollerOptions {
  std::chrono::milliseconds interval{700};
};

// What the poller reads from outside: how many till windows and event
// streams are open now, and (for tests) how many ticks have run.
struct LivePollerState {
  std::atomic<int> open_windows{0};
  std::atomic<std::uint64_t> ticks{0};
  // The journal's head when the second window opened, for the next tick to
  // start from; -1 when none is waiting.
  std::atomic<std::int64_t> opened_at_rev{-1};
};

// The thread's body; returns when stop is requested or the database turns
// out to be PostgreSQL.
void live_change_poller(std::stop_token stop, db::DbState& db, EventSink& sink, LivePollerState& state,
                        const LivePollerOptions& options = {});

// Owns a running poller thread; destroying it stops and joins the thread.
// The till windows' start-up starts one; the window manager and the bridge's
// event streams report their count through set_open_window_count.
class LiveChangePoller {
 public:
  LiveChangePoller(db::DbState& db, EventSink& sink, LivePollerOptions options = {});
  ~LiveChangePoller();
  LiveChangePoller(const LiveChangePoller&) = delete;
  LiveChangePoller& operator=(const LiveChangePoller&) = delete;

  void set_open_window_count(int n);
  std::uint64_t ticks() const { return state_.ticks.load(); }
  bool finished() const { return finished_.load(); }

 private:
  db::DbState& db_;
  LivePollerState state_;
  std::atomic<bool> finished_{false};
  std::jthread thread_;
};

}  // namespace kr::app
