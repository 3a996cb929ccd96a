#include "db/open/schema_step.h"

#include <set>
#include <string>
#include <utility>

#include "db/migrations/catalog_refs_backfill.h"
#include "db/migrations/legacy_batch_receipts.h"
#include "db/migrations/posting_stamps_migration.h"
#include "db/migrations/stocktake_scope_migration.h"
#include "db/catalog/product_codes.h"
#include "db/contacts/credit_accounts.h"
#include "db/events/domain_events.h"
#include "db/open/added_columns.h"
#include "db/open/open_backfills.h"
#include "db/open/final_period_guards.h"
#include "db/open/posting_guards.h"
#include "db/open/schema_level.h"
#include "db/ledger/book_sources.h"
#include "db/ledger/other_month_sums.h"
#include "db/ledger/sale_month_sums.h"
#include "db/reports/item_last_sales.h"
#include "db/sales/sale_receipt_index.h"
#include "db/sales/sale_reads.h"
#include "db/schema/schema_scripts.h"

namespace kr::db {

namespace {

constexpr std::string_view kSqlitePayLineGuard =
    "CREATE TRIGGER IF NOT EXISTS payroll_paid_line_no_update BEFORE UPDATE ON payroll_entries FOR EACH ROW "
    "WHEN OLD.payment_id IS NOT NULL AND NEW.payment_id IS NOT NULL "
    "BEGIN SELECT RAISE(ABORT, 'a paid pay line is immutable'); END;"
    "CREATE TRIGGER IF NOT EXISTS payroll_paid_line_no_delete BEFORE DELETE ON payroll_entries FOR EACH ROW "
    "WHEN OLD.payment_id IS NOT NULL "
    "BEGIN SELECT RAISE(ABORT, 'a paid pay line is immutable'); END;";

constexpr std::string_view kSqliteStampGuard =
    "CREATE TRIGGER IF NOT EXISTS fiscal_document_stamp_no_update BEFORE UPDATE OF stamp_duty ON fiscal_documents "
    "FOR EACH ROW WHEN NEW.stamp_duty IS NOT OLD.stamp_duty "
    "BEGIN SELECT RAISE(ABORT, 'fiscal stamp duty is immutable'); END;";

constexpr std::string_view kPostgresPayLineGuard = R"(CREATE OR REPLACE FUNCTION reject_paid_pay_line_mutation() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  IF OLD.payment_id IS NOT NULL AND (TG_OP = 'DELETE' OR NEW.payment_id IS NOT NULL) THEN
    RAISE EXCEPTION 'a paid pay line is immutable';
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END
$kr$;
CREATE OR REPLACE TRIGGER payroll_paid_line_immutable BEFORE UPDATE OR DELETE ON payroll_entries FOR EACH ROW EXECUTE FUNCTION reject_paid_pay_line_mutation();)";

constexpr std::string_view kFamilyIndex = "CREATE INDEX IF NOT EXISTS idx_products_family ON products(family_id)";

// The part of the step after the script and the guards that only one dialect
// has; the same in both.
void backfills_and_posting(Connection& c) {
  // Before any backfill writes to the sales: on PostgreSQL a trigger made on
  // them would otherwise wait behind the change journal's deferred notes.
  ledger::install_book_source_indexes(c);
  sales::install_credit_sales_index(c);
  contacts::install_credit_account_indexes(c);
  sales::install_sale_day_index(c);
  ledger::install_other_month_sums(c);
  ledger::install_sale_month_sums(c);
  reports::install_item_last_sales(c);
  stocktake_scope_migration(c);
  opening_cash_backfill(c);
  cash_location_backfill(c);
  c.batch(kFamilyIndex);
  install_product_code_index(c);
  install_catalog_link_checks(c);
  sales::install_sale_receipt_index(c);
  posting_stamps_migration(c);
  if (c.is_sqlite()) {
    sqlite_posting_guards(c);
    sqlite_final_period_guards(c);
  } else {
    pg_posting_guards(c);
    pg_final_period_guards(c);
  }
  legacy_batch_receipts_migration(c);
  // The event journal exists before any writer: they insert without DDL.
  create_domain_events(c);
}

}  // namespace

void apply_sqlite_schema(Connection& c) {
  refuse_newer_schema(c);
  c.batch(sqlite_schema_script());
  for (const auto& col : added_columns()) {
    try {
      c.batch("ALTER TABLE " + std::string(col.table) + " ADD COLUMN " + std::string(col.column) + " " +
              std::string(col.sqlite_definition));
    } catch (const Error& e) {
      if (std::string_view(e.what()).find("duplicate column name") == std::string_view::npos) throw;
    }
  }
  c.batch(kSqlitePayLineGuard);
  c.batch(kSqliteStampGuard);
  backfills_and_posting(c);
  record_schema_level(c);
}

void apply_sqlite_schema_tx(Connection& c) {
  Transaction tx(c);
  apply_sqlite_schema(c);
  tx.commit();
}

void apply_postgres_schema_tx(Connection& c) {
  Transaction tx(c);
  c.exists("SELECT pg_advisory_xact_lock(hashtext('work-sessions-opening-cash-v1')::bigint)");
  // Under the key, so that of two tills starting together on programs of
  // different levels, the older one either finds the newer level or its own
  // is raised after it.
  refuse_newer_schema(c);
  c.batch(postgres_schema_script());
  // Only the columns still missing: ALTER TABLE locks its table against
  // every reader, the backup's dump included, even when IF NOT EXISTS finds
  // the column there, and the other tills' reads would queue behind it.
  std::set<std::pair<std::string, std::string>, std::less<>> present;
  c.each("SELECT table_name::text, column_name::text FROM information_schema.columns "
         "WHERE table_schema = current_schema()",
         {}, [&](const Row& r) { present.emplace(r.text(0), r.text(1)); });
  // One round trip for the rest; any error fails the step.
  std::string alters;
  for (const auto& col : added_columns()) {
    if (present.contains(std::pair<std::string, std::string>(col.table, col.column))) continue;
    alters += "ALTER TABLE " + std::string(col.table) + " ADD COLUMN IF NOT EXISTS " + std::string(col.column) + " " +
              std::string(col.postgres_definition) + ";";
  }
  if (!alters.empty()) c.batch(alters);
  c.batch(kPostgresPayLineGuard);
  backfills_and_posting(c);
  record_schema_level(c);
  tx.commit();
}

}  // namespace kr::db
