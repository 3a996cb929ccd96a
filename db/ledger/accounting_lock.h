#pragma once
// One PostgreSQL transaction key serialises every writer whose outcome
// depends on which accounting periods are final: manual journals (bank fees
// included), and the opening and finalising of periods. Holders take it
// before any row lock, so two tills never wait on each other in a cycle.
#include <cstdint>

#include "db/frame/connection.h"

namespace kr::ledger {

inline constexpr std::int64_t kAccountingLockKey = 92110402;

// Takes the key for the rest of the transaction on PostgreSQL; on SQLite the
// writer's lock already serialises, and nothing is done.
inline void take_accounting_lock(db::Connection& c) {
  if (c.is_postgres()) c.exists("SELECT pg_advisory_xact_lock($1)", {kAccountingLockKey});
}

}  // namespace kr::ledger
