#include "db/migrations/legacy_batch_receipts.h"

#include <fmt/format.h>

#include "db/migrations/migration_registry.h"
#include "db/util/ids.h"

namespace kr::db {

namespace {

// Batches still waiting for their receipt; `b` is the batch.
constexpr std::string_view kEligible =
    "COALESCE(b.buying_mode, '') NOT IN ('adjustment', 'stocktake', 'assembly_build', 'assembly_break', 'return', 'opening') "
    "AND NOT EXISTS (SELECT 1 FROM purchase_batch_links l WHERE l.batch_id = b.id) "
    "AND NOT EXISTS (SELECT 1 FROM business_days d WHERE d.business_date = substr(b.created_at, 1, 10) "
    "AND d.state <> 'open')";

}  // namespace

void legacy_batch_receipts_migration(Connection& c) {
  if (migration_recorded(c, kLegacyBatchReceiptsMigration)) return;
  const bool lite = c.is_sqlite();
  // Receipt, then line, then link: the line is guarded only by the missing
  // link, so the link must come last.
  c.execute(fmt::format(
      "INSERT {} INTO purchase_receipts (id, created_at, supplier_id, supplier_name, total, note) "
      "SELECT 'legacy-batch-' || b.id, b.created_at, b.supplier_id, s.name, b.total_cost, 'Import historique' "
      "FROM inventory_batches b LEFT JOIN contacts s ON s.id = b.supplier_id WHERE {} {}",
      lite ? "OR IGNORE" : "", kEligible, lite ? "" : "ON CONFLICT (id) DO NOTHING"));
  c.execute(fmt::format(
      "INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) "
      "SELECT 'legacy-batch-' || b.id, b.product_id, COALESCE(p.name, b.product_id), b.initial_quantity, b.unit_cost, "
      "b.total_cost FROM inventory_batches b LEFT JOIN products p ON p.id = b.product_id WHERE {}",
      kEligible));
  c.execute(fmt::format(
      "INSERT {} INTO purchase_batch_links (batch_id, purchase_id) SELECT b.id, 'legacy-batch-' || b.id "
      "FROM inventory_batches b WHERE {} {}",
      lite ? "OR IGNORE" : "", kEligible, lite ? "" : "ON CONFLICT (batch_id) DO NOTHING"));
  record_migration(c, kLegacyBatchReceiptsMigration, now_timestamp_text());
}

}  // namespace kr::db
