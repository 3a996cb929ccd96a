#pragma once
// One-time step "financial-posting-stamps-v1": fills posting_day on posting
// rows written before the column existed, from each row's business or
// document date, else the date part of its timestamp. Runs inside the schema
// transaction of the opening, so a failure leaves no partial back-fill and no
// record.
#include "db/frame/connection.h"

namespace kr::db {

void posting_stamps_migration(Connection& c);

}  // namespace kr::db
