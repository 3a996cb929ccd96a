#pragma once
// The stale-write guard as one step with the write it guards. A client that
// sends the journal head it last saw (the expected cursor) must not write
// over a change it has not seen; comparing before the write's transaction
// and recording the event after it would let two clients that saw the same
// head both pass. Here both run on the write's own connection inside its
// transaction.
#include <cstdint>
#include <optional>

#include "db/events/domain_events.h"

namespace kr::db {

// Takes the journal head's key (PostgreSQL: a transaction advisory lock,
// taken after the day and register keys and before any row; SQLite's single
// writer already serializes) and compares the head with `expected`:
// "STALE_WRITE: expected cursor N, current cursor M" when they differ. No
// expectation passes and takes nothing. The key stays held until the
// commit, so the writer then records its event with record_domain_event_tx
// before it commits.
void check_expected_cursor_tx(Connection& c, std::optional<std::int64_t> expected);

// Appends one event inside the caller's transaction on either dialect;
// returns the new cursor. Its failure is the write's failure.
std::int64_t record_domain_event_tx(Connection& c, const NewDomainEvent& event);

}  // namespace kr::db
