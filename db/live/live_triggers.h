#pragma once
// Change notification on PostgreSQL: a statement-level trigger
// "kr_live_changes" on every table calls kr_notify_change(), which sends the
// table's name on channel "kr_changes". Tills sharing the database learn of
// each other's committed writes from it (one notification per statement).
#include <string_view>

#include "db/frame/connection.h"

namespace kr::db {

inline constexpr std::string_view kLiveChannel = "kr_changes";
inline constexpr std::string_view kLiveTrigger = "kr_live_changes";

// Tables that never carry the trigger: the journals, device and session
// bookkeeping, print spooling. An existing trigger on them is dropped.
bool carries_live_trigger(std::string_view table);

// (Re)creates the function and puts the trigger on every table of the
// current schema that lacks it (leaving an existing one as it is), in
// autocommit. The last step of every PostgreSQL opening: its error fails the
// opening. A failure part-way keeps the triggers already created.
void install_live_triggers(Connection& pg);

}  // namespace kr::db
