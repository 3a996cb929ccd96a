/*
 * Turns cash keys into PostgreSQL transaction-level advisory locks, which the database frees at
 * commit or rollback, so there is no unlock call.
 */
#include "db/cash/cash_locks.h"

#include <string>

namespace kr::cash {

namespace {

void take(db::Connection& c, std::string_view sql, const std::string& key, KeyTaken when) {
  if (!c.is_postgres()) return;
  if (when == KeyTaken::WithNextStatement) c.execute_later(sql, {key});
  else c.exists(sql, {key});
}

}  // namespace

void lock_closure_day_shared(db::Connection& c, std::string_view business_date, KeyTaken when) {
  take(c, "SELECT pg_advisory_xact_lock_shared(hashtext($1)::bigint)", "closure:" + std::string(business_date), when);
}

void lock_register_key(db::Connection& c, std::string_view register_id, KeyTaken when) {
  lock_key(c, std::string(register_id), when);
}

// Different keys with the same 32-bit hash share one lock, so unrelated writers may then wait for
// each other.
void lock_key(db::Connection& c, const std::string& key, KeyTaken when) {
  take(c, "SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", key, when);
}

}  // namespace kr::cash
