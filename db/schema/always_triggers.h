#pragma once
// PostgreSQL triggers on one table that derive tables of their own from its
// rows: each made once and then left as it is (an ALTER TABLE may not run
// while the table has deferred trigger events pending, such as the change
// journal's notes of the opening's own writes, and a trigger left alone
// takes no lock on the tills' table at every opening; a change to a
// trigger's definition drops it first), and enabled ALWAYS, so that it
// fires also while a merge or a move copies rows in as a replica.
#include <span>
#include <string_view>

#include "db/frame/connection.h"

namespace kr::db {

struct AlwaysTrigger {
  const char* name;
  const char* create;  // the CREATE TRIGGER statement
};

void install_always_triggers(Connection& c, std::string_view table, std::span<const AlwaysTrigger> triggers);

}  // namespace kr::db
