#include "db/events/record_after_commit.h"

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

namespace kr::db {

namespace {

// A busy shared database can refuse an event for reasons that pass (a
// deadlock, a serialization failure, a dropped connection): each attempt
// waits a little longer, about a third of a second in all, before the
// failure is logged.
constexpr int kAttempts = 6;
constexpr auto kFirstWait = std::chrono::milliseconds(10);

void log_failure(std::string_view failure_prefix, const char* what) {
  // One write to the stream, so lines of concurrent writers do not mix.
  std::string line(failure_prefix);
  line += what;
  line += '\n';
  std::cerr << line << std::flush;
}

template <class F>
auto with_retries(DbState& db, std::string_view failure_prefix, F&& attempt) -> std::optional<decltype(attempt())> {
  auto wait = kFirstWait;
  for (int n = 1;; ++n) {
    try {
      return attempt();
    } catch (const Error& e) {
      // A poisoned lock refuses every later call: no use trying again.
      if (n == kAttempts || db.poisoned()) {
        log_failure(failure_prefix, e.what());
        return std::nullopt;
      }
    }
    std::this_thread::sleep_for(wait);
    wait *= 2;
  }
}

}  // namespace

std::optional<DomainEvent> record_domain_event_after_commit(DbState& db, const NewDomainEvent& event,
                                                            std::string_view failure_prefix) {
  return with_retries(db, failure_prefix, [&] { return record_domain_event(db, event); });
}

bool record_domain_events_after_commit(DbState& db, std::span<const NewDomainEvent> events,
                                       std::string_view failure_prefix) {
  if (events.empty()) return true;
  // Every attempt carries the writer's moment, not the retry's.
  const std::string at = domain_event_time_text(now());
  return with_retries(db, failure_prefix, [&] {
           if (db.dialect() == Dialect::Sqlite) {
             // One statement: atomic on its own, one commit.
             db.run([&](Connection& c) { record_domain_events_sqlite(c, events, at); });
           } else {
             db.transact([&](Connection& c) { record_domain_events_pg(c, events, at); });
           }
           return true;
         })
      .has_value();
}

}  // namespace kr::db
