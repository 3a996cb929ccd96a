#pragma once
// The guard in front of every write a phone hands over after the fact (sales,
// refunds, customer payments): which register the write belongs to, which
// open business day of that register, and under which date it is recorded.
// A phone's write on a register without an open day opens today's day and a
// shift on the spot; another till's or a user session's is refused.
#include <string>

#include "app/server/lan_types.h"
#include "db/cash/cash_records.h"
#include "db/frame/db_state.h"

namespace kr::app::server {

struct SyncWriteTarget {
  cash::RegisterShift shift;
  std::string register_id;
  std::string business_date;  // "%Y-%m-%d"
};

// Throws LanRefusal: 500 with a database failure's text, 409
// "sync:no-register: <binding's text>", 409 "sync:day-closed: An open
// business day is required[: <why the day could not open>]".
SyncWriteTarget phone_sync_guard(const LanServerState& state, const AuthContext& who);

// Opens today's business day and a shift on the register for a phone's
// write, or gives the shift another write opened meanwhile.
cash::RegisterShift ensure_sync_business_day(db::DbState& db, const std::string& register_id,
                                             const std::string& user_id, const std::string& user_name);

// 409 "sync:<code>: <text>" for an intake's refusal.
[[noreturn]] void sync_refusal(const std::string& error_text);

}  // namespace kr::app::server
