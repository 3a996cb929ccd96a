#include "db/events/record_after_commit.h"

#include "db/frame/db_fault.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>
#include <string>
#include <thread>

namespace kr::db {

namespace {

// A failure that passes (a deadlock or serialization failure on the shared
// database, a file held busy) is tried again until the event is written, for
// as long as two minutes: a committed sale must not lose its events to a busy
// shop. Any other failure (a dropped connection, a full disk) is tried a few
// times, about a third of a second in all, before it is logged.
constexpr int kAttempts = 6;
constexpr auto kFirstWait = std::chrono::milliseconds(10);
constexpr auto kLongestWait = std::chrono::milliseconds(500);
constexpr auto kPassingFor = std::chrono::minutes(2);

void log_failure(std::string_view failure_prefix, const char* what) {
  // One write to the stream, so lines of concurrent writers do not mix.
  std::string line(failure_prefix);
  line += what;
  line += '\n';
  std::cerr << line << std::flush;
}

template <class F>
auto with_retries(DbState& db, std::string_view failure_prefix, F&& attempt) -> std::optional<decltype(attempt())> {
  const auto start = std::chrono::steady_clock::now();
  auto wait = kFirstWait;
  thread_local std::minstd_rand jitter(std::random_device{}());
  for (int other = 0;;) {
    try {
      return attempt();
    } catch (const Error& e) {
      // A poisoned lock refuses every later call: no use trying again.
      const bool again = !db.poisoned() && (failure_passes(e) ? std::chrono::steady_clock::now() - start < kPassingFor
                                                              : ++other < kAttempts);
      if (!again) {
        log_failure(failure_prefix, e.what());
        return std::nullopt;
      }
    }
    // Tills that met the same deadlock do not come back in step.
    std::this_thread::sleep_for(wait + std::chrono::milliseconds(jitter() % (wait.count() + 1)));
    wait = std::min(wait * 2, kLongestWait);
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
