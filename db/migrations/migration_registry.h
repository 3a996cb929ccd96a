#pragma once
// The registry of one-time steps: schema_migrations(id, applied_at). A row
// means the step has run on this database and must not run again. A step
// tests, runs and records its id in the same transaction as its last change,
// so a step whose work fails records nothing and runs again next time.
#include <cstdint>
#include <string_view>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::db {

inline constexpr std::string_view kPostingStampsMigration = "financial-posting-stamps-v1";
inline constexpr std::string_view kProductFamiliesMigration = "product-families-v1";
inline constexpr std::string_view kLegacyBatchReceiptsMigration = "legacy-batch-receipts-v1";
// Held while the product_codes index is built and in step; removing it
// marks the index stale.
inline constexpr std::string_view kProductCodesIndexBuilt = "product-codes-index-v1";
// Held while every product's brand and aisle links are settled and the
// triggers that note a product or a reference that may unsettle them are in
// place (their version is this id's); removing it asks the next opening for
// a full pass.
inline constexpr std::string_view kCatalogLinksSettled = "catalog-links-settled-v1";

// PostgreSQL advisory keys (transaction scope) that order the opening's work
// between several tills starting on one shop database.
inline constexpr std::int64_t kRepairSessionsLockKey = 4812007001;
inline constexpr std::int64_t kOpenCatalogueLockKey = 4812007002;
inline constexpr std::int64_t kSqliteMergeLockKey = 4812007003;
inline constexpr std::int64_t kHandoverBackfillLockKey = 4812007004;

// Takes pg_advisory_xact_lock(key) on the open PostgreSQL transaction; does
// nothing on SQLite.
void take_open_lock(Connection& c, std::int64_t key);

// Whether schema_migrations holds `id`, on the caller's connection.
bool migration_recorded(Connection& c, std::string_view id);

// Records `id` first-record-wins: an id already there keeps its applied_at.
void record_migration(Connection& c, std::string_view id, std::string_view applied_at);

// The same test through the handle, under its lock ("Failed to lock db" when
// poisoned); used by the one-time steps of the start-up import.
bool migration_applied(DbState& db, std::string_view id);

}  // namespace kr::db
