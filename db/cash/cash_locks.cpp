#include "db/cash/cash_locks.h"

#include <string>

namespace kr::cash {

void lock_closure_day_shared(db::Connection& c, std::string_view business_date) {
  if (!c.is_postgres()) return;
  c.exists("SELECT pg_advisory_xact_lock_shared(hashtext($1)::bigint)", {"closure:" + std::string(business_date)});
}

void lock_register_key(db::Connection& c, std::string_view register_id) {
  if (!c.is_postgres()) return;
  c.exists("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", {std::string(register_id)});
}

}  // namespace kr::cash
