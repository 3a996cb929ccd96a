#pragma once
// The one rule for every writer: once a write has committed it is the
// success, whatever happens to its domain event afterwards. Reporting a
// failed event as the write's failure would invite a retry that writes twice,
// so the event failure is only logged, as one line on stderr starting with
// the writer's tag. An event that fails is first tried again, a little later
// each time: a deadlock or a busy file until the event is written (for up to
// two minutes), anything else a few times, so a committed sale does not lose
// its events to a busy shared database.
#include <optional>
#include <span>
#include <string_view>

#include "db/events/domain_events.h"

namespace kr::db {

// Line prefixes of the two kinds of writers.
inline constexpr std::string_view kCommandEventFailure = "Failed to record domain event: ";
inline constexpr std::string_view kLanEventFailure = "Failed to append domain event: ";

// Records the event (taking the database lock itself: call it after the
// write's own transaction and lock are over). Returns the stored event, or
// nothing after logging `failure_prefix` + the last error text. Never throws
// a kr::Error.
std::optional<DomainEvent> record_domain_event_after_commit(DbState& db, const NewDomainEvent& event,
                                                            std::string_view failure_prefix = kCommandEventFailure);

// Records the events together, in order, with one time (one statement on
// SQLite, one transaction on PostgreSQL), tried again as above. False after
// the failure is logged.
bool record_domain_events_after_commit(DbState& db, std::span<const NewDomainEvent> events,
                                       std::string_view failure_prefix = kCommandEventFailure);

}  // namespace kr::db
