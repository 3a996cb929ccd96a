/*
 * Watches the change journal from a background thread and emits the live domains of the tables
 * changed since its last read. The window count and the journal head at the opening of the second
 * window arrive from other threads through the atomics in LivePollerState. The loop takes that
 * head as its baseline and moves it forward after each successful read. Destroying the owner ends
 * the sleep early and joins the thread.
 */
#include "app/live/live_change_poller.h"

#include <optional>
#include <variant>

#include "app/live/emit_live_domains.h"
#include "app/live/stoppable_sleep.h"
#include "db/live/live_domains.h"
#include "db/sync/journal_reads.h"

namespace kr::app {

namespace {

bool is_postgres(const db::DbState& db) {
  return db.dialect() == db::Dialect::Postgres || std::holds_alternative<db::PostgresTarget>(db.config().target);
}

}  // namespace

void live_change_poller(std::stop_token stop, db::DbState& db, EventSink& sink, LivePollerState& state,
                        const LivePollerOptions& options) {
  std::optional<std::int64_t> baseline;
  while (sleep_unless_stopped(stop, options.interval)) {
    if (is_postgres(db)) return;
    if (state.open_windows.load() < 2) {
      baseline.reset();
    } else if (!baseline) {
      // The exchange leaves -1 behind, so one recorded head serves as a baseline once.
      if (const std::int64_t at = state.opened_at_rev.exchange(-1); at >= 0) {
        baseline = at;  // then this tick reads what changed since the second window opened
      } else {
        try {
          baseline = db::sync_current_rev(db);
        } catch (const Error&) {
        }
      }
    }
    if (baseline && state.open_windows.load() >= 2) {
      try {
        auto changed = db::sync_tables_changed_since(db, *baseline);
        baseline = changed.head;
        if (!changed.tables.empty()) emit_live_domains(sink, db::live_domains_of_tables(changed.tables));
      } catch (const Error&) {
        // Keep the baseline; the next tick reads again.
      }
    }
    state.ticks.fetch_add(1);
  }
}

void LiveChangePoller::set_open_window_count(int n) {
  const int before = state_.open_windows.exchange(n);
  // Only the step from below two to two or more records a head: 1 to 2 does, while 2 to 3 leaves
  // the running baseline alone.
  if (before >= 2 || n < 2 || is_postgres(db_)) return;
  try {
    state_.opened_at_rev.store(db::sync_current_rev(db_));
  } catch (const Error&) {
    // The next tick takes the baseline as before.
  }
}

// The thread uses state_ and finished_ at once, so thread_ must stay the last member declared.
LiveChangePoller::LiveChangePoller(db::DbState& db, EventSink& sink, LivePollerOptions options)
    : db_(db),
      thread_([this, &db, &sink, options](std::stop_token stop) {
        live_change_poller(stop, db, sink, state_, options);
        finished_.store(true);
      }) {}

LiveChangePoller::~LiveChangePoller() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace kr::app
