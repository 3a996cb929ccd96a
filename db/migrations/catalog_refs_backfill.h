#pragma once
// Links every product to the brand and aisle rows named by its brand and
// shelf texts, creating the rows that are missing, and rewrites the texts to
// the stored names (a blank shelf becomes NULL). Runs at every opening in one
// transaction; a product is written only when one of its four values
// changes. Every product is read on a database without the settled mark
// (kCatalogLinksSettled); after that only the products that triggers noted
// as written with unsettled links, or linked to a brand or aisle since
// changed, so a clean catalogue costs two reads of the reference tables. On
// PostgreSQL it runs under the advisory key 4812007002, so two tills opening
// together never create the same reference twice.
#include "db/frame/connection.h"

namespace kr::db {

void catalog_refs_backfill(Connection& c);

// Creates the table catalog_link_checks and the triggers on products,
// catalog_brands and catalog_aisles that write its notes, unless the settled
// mark is there. Part of the schema step, whose transaction commits before
// the back-fill reads: every till's writes are noted from then on.
void install_catalog_link_checks(Connection& c);

// Puts the table and triggers back after something dropped the triggers (a
// wipe drops every SQLite trigger). The settled mark stays: it is only called
// where no product is left, so nothing can be unsettled.
void reinstall_catalog_link_checks(Connection& c);

}  // namespace kr::db
