#pragma once
// Links every product to the brand and aisle rows named by its brand and
// shelf texts, creating the rows that are missing, and rewrites the texts to
// the stored names (a blank shelf becomes NULL). Runs at every opening in one
// transaction; a product is written only when one of its four values
// changes, so a clean catalogue costs reads and lookups only. On PostgreSQL
// it runs under the advisory key 4812007002, so two tills opening together
// never create the same reference twice.
#include "db/frame/connection.h"

namespace kr::db {

void catalog_refs_backfill(Connection& c);

}  // namespace kr::db
