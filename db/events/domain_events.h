#pragma once
// The append-only journal of business events, table domain_events.
//
// Every business write that other tills, phones or windows must learn about
// appends one row naming the area that changed (domain), what happened
// (action), the record and the actor. `cursor` is assigned by the database,
// only grows and is never reused, not even after a wipe; readers remember the
// last cursor they saw and page through what came after it.
//
// The table is made with the schema (create_domain_events, at every
// opening), so that writers insert without any DDL; a write outside a
// transaction that finds it missing still creates it.
//
// Locking: the DbState forms take the database lock themselves; call them
// after your own transaction has committed and the lock is released. The
// Connection forms run on a connection the caller already holds (inside the
// caller's transaction, so the event commits or rolls back with the change);
// record there as the transaction's last step: on PostgreSQL the insert
// holds the events' order key (kDomainEventOrderLock) until the commit, and
// every other till's event waits for it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/events/domain_event_kinds.h"
#include "db/frame/db_state.h"
#include "db/util/clock.h"

namespace kr::db {

struct DomainEvent {
  std::int64_t cursor = 0;
  std::string domain;
  std::string action;
  std::optional<std::string> entity_id;
  std::optional<std::string> actor_id;
  std::string occurred_at;
  bool operator==(const DomainEvent&) const = default;
};

// What a writer passes: one of the fixed kinds of domain_event_kinds.h, and
// the ids it has (absent → NULL).
struct NewDomainEvent {
  DomainEventKind kind;
  std::optional<std::string> entity_id = std::nullopt;
  std::optional<std::string> actor_id = std::nullopt;
};

// The event's JSON form for the LAN feed, keys in this order: cursor, domain,
// action, entityId, actorId, occurredAt; absent ids are written as null.
std::string domain_event_json(const DomainEvent& e);

// The time of an event recorded after its write: RFC 3339 in UTC with the
// offset "+00:00" and as many fraction digits as the time needs (0, 3, 6 or 9).
std::string domain_event_time_text(SystemTime t);

// Appends one event in autocommit under the database lock. The time is taken
// before the lock is waited for. Failures: "Failed to lock db", the
// create-if-missing batch's error, the INSERT's error.
DomainEvent record_domain_event(DbState& db, const NewDomainEvent& event);

// Appends one event on a connection the caller holds (its own transaction
// for the writers that record inside it); returns the new cursor. The _sqlite
// and _pg forms are the same statement on each dialect.
std::int64_t record_domain_event_sqlite(Connection& c, const NewDomainEvent& event, const std::string& occurred_at);
std::int64_t record_domain_event_pg(Connection& c, const NewDomainEvent& event, const std::string& occurred_at);

// Appends the events in order inside the caller's PostgreSQL transaction
// (the journal must exist). Errors: the INSERT's.
void record_domain_events_pg(Connection& c, std::span<const NewDomainEvent> events, const std::string& occurred_at);

// The create-if-missing script of the connection's dialect: the table and its
// cursor index. Part of the schema step.
void create_domain_events(Connection& c);

// Appends the events in one statement on SQLite, cursors in the given order;
// a single statement is atomic, so no transaction is needed around it. The
// journal is created when missing. Errors: the INSERT's or the create
// script's.
void record_domain_events_sqlite(Connection& c, std::span<const NewDomainEvent> events, const std::string& occurred_at);

// The transaction-scoped advisory key a PostgreSQL insert of an event holds
// to its commit, so that cursors become visible in their order.
inline constexpr std::int64_t kDomainEventOrderLock = 4812007032;

// The largest page a reader gets, and the clamp of a requested count: below 2
// gives 1 (0 and negatives included), above 1000 gives 1000.
inline constexpr std::int64_t kMaxDomainEventPage = 1000;
std::int64_t clamp_domain_event_limit(std::int64_t limit);

// The events with a cursor above `after`, ascending, at most the clamped
// count. A cursor at or above the head gives an empty page, never an error.
std::vector<DomainEvent> domain_events_after(DbState& db, std::int64_t after, std::int64_t limit);
// The same read on a PostgreSQL connection the caller holds: when the query
// fails the table is created and the query run once more.
std::vector<DomainEvent> domain_events_after_pg(Connection& c, std::int64_t after, std::int64_t limit);

// The newest cursor, 0 when the journal is empty. Read from the cursor index
// (MAX), so a journal of any length costs one index probe; a read error is an
// error, never a silent 0, because the stale-write check compares with it.
std::int64_t max_domain_event_cursor(DbState& db);

// Refuses a write whose client has not seen the current head: with an
// expected cursor that differs from max_domain_event_cursor, fails with
// "STALE_WRITE: expected cursor N, current cursor M". No expectation passes.
void check_expected_cursor(DbState& db, std::optional<std::int64_t> expected);
std::string stale_write_text(std::int64_t expected, std::int64_t current);

// Create the table when missing, then return COALESCE(MAX(cursor),0).
std::int64_t ensure_domain_events_sqlite(Connection& c);
std::int64_t ensure_domain_events_pg(Connection& c);
// Creates the table when missing inside the caller's open PostgreSQL
// transaction (a SQLite shop moved into PostgreSQL).
void ensure_domain_events_pg_tx(Connection& c);
// Either of the above by the connection's dialect.
std::int64_t ensure_domain_events(Connection& c);

}  // namespace kr::db
