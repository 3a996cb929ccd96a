// Merging a PC's own SQLite file into the shop's PostgreSQL database: first
// record wins, generated keys moved past the shop's, catalogue references
// matched by name, once per file, and nothing kept of a failed merge.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <fmt/format.h>
#include <set>
#include <thread>

#include "db/events/domain_events.h"
#include "db/frame/db_state.h"
#include "db/frame/pg_connection.h"
#include "db/frame/sqlite_connection.h"
#include "db/move/sqlite_merge.h"
#include "db/move/sqlite_source_id.h"
#include "db/open/final_period_guards.h"
#include "db/open/posting_guards.h"
#include "db/open/open_database.h"
#include "db/sync/change_journal.h"
#include "tests/support/pg.h"
#include "tests/support/temp_dir.h"

namespace kr::db::move {
namespace {

std::string one_text(Connection& c, const std::string& sql) {
  // Any single column, read as text in both dialects.
  return c.one("SELECT CAST(x AS TEXT) FROM (" + sql + ") AS q(x)", {},
               [](const Row& r) { return r.is_null(0) ? std::string("NULL") : r.text(0); });
}

std::vector<std::string> all_rows(Connection& c) {
  std::vector<std::string> out;
  for (const auto& t : c.list("SELECT tablename::text FROM pg_tables WHERE schemaname = current_schema() ORDER BY 1", {},
                              [](const Row& r) { return r.text(0); })) {
    out.push_back(t + ": " + one_text(c, "SELECT COALESCE(string_agg(x::text, E'\\n' ORDER BY x::text), '') FROM \"" + t +
                                             "\" x"));
  }
  for (auto& s : c.list("SELECT sequencename::text || ' ' || COALESCE(last_value::text, '-') FROM pg_sequences ORDER BY 1",
                        {}, [](const Row& r) { return r.text(0); })) {
    out.push_back(s);
  }
  return out;
}

// A kit made of a part, and its recipe's one version: what the assembly
// documents of both databases name.
const std::string kit_recipe =
    "INSERT INTO products (id, name) VALUES ('kit', 'Kit'), ('part', 'Pièce');"
    "INSERT INTO assembly_recipes (id, output_product_id, name, active_version, created_at, updated_at) "
    "VALUES ('r1', 'kit', 'Kit', 1, '2024-05-01T08:00:00.000Z', '2024-05-01T08:00:00.000Z');"
    "INSERT INTO assembly_recipe_versions (recipe_id, version, output_quantity, created_at) "
    "VALUES ('r1', 1, 1, '2024-05-01T08:00:00.000Z');";

class MergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KR_REQUIRE_PG();
    pgdb_ = std::make_unique<test::PgDatabase>();
    shop_ = std::make_unique<DbState>(ResolvedDbConfig{{}, PostgresTarget{pgdb_->url()}, DatabaseConfigSource::SavedFile},
                                      open_database(PostgresTarget{pgdb_->url()}));
    pg_ = PgConnection::connect(pgdb_->url());
    file_ = dir_ / "pos.sqlite";
    sqlite_ = open_database(SqliteTarget{file_});
  }
  bool merge(MergeReport* report = nullptr) { return merge_sqlite_into_postgres(*shop_, file_, report); }
  std::string merge_error() {
    try {
      merge();
    } catch (const Error& e) {
      return e.what();
    }
    return "no error";
  }

  test::TempDir dir_;
  std::unique_ptr<test::PgDatabase> pgdb_;
  std::unique_ptr<DbState> shop_;
  std::unique_ptr<Connection> pg_;
  std::filesystem::path file_;
  std::unique_ptr<Connection> sqlite_;
};

TEST_F(MergeTest, FirstRecordWinsAndTheFileIsMergedOnce) {
  pg_->batch("INSERT INTO contacts (id, type, name) VALUES ('c1', 'customer', 'Shop one'), ('c2', 'customer', 'Two')");
  sqlite_->batch("INSERT INTO contacts (id, type, name) VALUES ('c1', 'customer', 'File one'), "
                 "('c3', 'customer', 'O''Brien')");
  MergeReport report;
  ASSERT_TRUE(merge(&report));
  EXPECT_EQ(one_text(*pg_, "SELECT string_agg(id || '=' || name, ', ' ORDER BY id) FROM contacts"),
            "c1=Shop one, c2=Two, c3=O'Brien");
  const auto contacts = std::find_if(report.tables.begin(), report.tables.end(), [](auto& t) { return t.table == "contacts"; });
  ASSERT_NE(contacts, report.tables.end());
  EXPECT_EQ(contacts->copied, 1u);
  EXPECT_EQ(contacts->skipped, 1u);
  const auto line = merge_report_line(file_, report);
  EXPECT_NE(line.find("[db] merged " + file_.string() + ":"), std::string::npos) << line;
  EXPECT_NE(line.find(" contacts 1 copied, 1 skipped"), std::string::npos) << line;

  // The file's source id reached the shop's settings; the merge is recorded.
  auto file = SqliteConnection::open(file_, false);
  const std::string merge_id = std::string(kMergeIdPrefix) + sqlite_source_id(*file);
  EXPECT_EQ(one_text(*pg_, "SELECT COUNT(*) FROM schema_migrations WHERE id = '" + merge_id + "'"), "1");
  EXPECT_EQ(one_text(*pg_, "SELECT COUNT(*) FROM app_settings WHERE key = 'migration.sqlite-source-id'"), "1");

  // A second call finds the merge id and copies nothing.
  sqlite_->batch("INSERT INTO contacts (id, type, name) VALUES ('c4', 'customer', 'Late')");
  const auto before = all_rows(*pg_);
  EXPECT_FALSE(merge());
  EXPECT_EQ(all_rows(*pg_), before);
}

// A PC merged into the shop, then set back to its own file, works alone and
// is set onto the shop again: its file carries the same source id, so the
// merge would skip it and the shop would never hear of that work. Merging
// it again would copy its batches and purchase lines a second time and bring
// its sales without their stock effect, so the merge refuses, naming what
// stays in the file, before it writes anything.
TEST_F(MergeTest, AFileMergedBeforeThatWorkedAloneSinceIsRefusedNamingItsWork) {
  sqlite_->batch("INSERT INTO products (id, name) VALUES ('p1', 'Pain');"
                 "INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
                 "VALUES ('p1', 5, 5, 2, '2024-05-01T08:00:00.000Z');"
                 "INSERT INTO sales (id, timestamp, items_json, total, payment_method) VALUES "
                 "('s-merged', '2024-05-01T10:00:00.000Z', '[]', 10, 'cash')");
  ASSERT_TRUE(merge());
  const auto merged = all_rows(*pg_);

  // Nothing done since, or only a row dated before the merge that the shop
  // lacks (the first merge skipped it, or the shop removed it): as before.
  EXPECT_FALSE(merge());
  sqlite_->batch("INSERT INTO sales (id, timestamp, items_json, total, payment_method) VALUES "
                 "('s-older', '2024-05-02T10:00:00.000Z', '[]', 4, 'cash')");
  EXPECT_FALSE(merge());
  EXPECT_EQ(all_rows(*pg_), merged);

  // Work of its own since the merge: two sales, a cash movement and a stock
  // correction.
  sqlite_->batch(
      "INSERT INTO sales (id, timestamp, items_json, total, payment_method) VALUES "
      "('s-alone-1', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 minute'), '[]', 12, 'cash'), "
      "('s-alone-2', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+2 minutes'), '[]', 8, 'cash');"
      "INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name) VALUES "
      "('m-alone', 'in', 20, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 minute'), 'u1', 'Ana');"
      "INSERT INTO stock_adjustments (id, product_id, delta, reason, created_at) VALUES "
      "('a-alone', 'p1', -1, 'casse', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 minute'))");
  const std::string error = merge_error();
  EXPECT_THAT(error, ::testing::StartsWith("Les données de ce poste ont déjà été reprises dans cette boutique le "))
      << error;
  EXPECT_THAT(error, ::testing::HasSubstr("(2 ventes, 1 mouvement de caisse, 1 correction de stock)")) << error;
  EXPECT_THAT(error, ::testing::HasSubstr("restent dans son fichier local")) << error;
  EXPECT_EQ(all_rows(*pg_), merged);
}

TEST_F(MergeTest, BusinessDaysTravelWithTheirRows) {
  pg_->batch("INSERT INTO business_days (business_date, state, opened_at) VALUES "
             "('2025-03-02', 'open', '2025-03-02T07:00:00.000Z')");
  // The file closed its first day, with a sale on it, and shares the second.
  sqlite_->batch(
      "INSERT INTO sales (id, timestamp, business_date, items_json, total, payment_method, cashier_name) VALUES "
      "('s-file', '2025-03-01T09:00:00.000Z', '2025-03-01', '[]', 10, 'cash', 'Ana');"
      "INSERT INTO business_days (business_date, state, opened_at, closed_at) VALUES "
      "('2025-03-01', 'closed', '2025-03-01T07:00:00.000Z', '2025-03-01T20:00:00.000Z'), "
      "('2025-03-02', 'closed', '2025-03-02T07:30:00.000Z', '2025-03-02T20:00:00.000Z')");
  ASSERT_TRUE(merge());
  EXPECT_EQ(one_text(*pg_, "SELECT string_agg(business_date || ' ' || state, ', ' ORDER BY business_date) "
                           "FROM business_days"),
            "2025-03-01 closed, 2025-03-02 open");
  EXPECT_EQ(one_text(*pg_, "SELECT COUNT(*) FROM sales WHERE id = 's-file'"), "1");
}

TEST_F(MergeTest, GeneratedKeysMovePastTheShopsAndSequencesFollow) {
  pg_->batch("INSERT INTO products (id, name) VALUES ('p1', 'Pain')");
  for (int i = 0; i < 40; ++i) {
    pg_->batch("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
               "VALUES ('p1', 1, 1, 1, '0')");
  }
  sqlite_->batch("INSERT INTO products (id, name) VALUES ('p1', 'Pain')");
  for (int i = 0; i < 3; ++i) {
    sqlite_->batch("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
                   "VALUES ('p1', 2, 2, 2, '0')");
  }
  sqlite_->batch("INSERT INTO purchase_batch_links (batch_id, purchase_id) VALUES (2, 'r1'), (3, 'r1');"
                 "INSERT INTO purchase_return_batch_links (return_id, batch_id, quantity) VALUES ('ret1', '3', 1);"
                 "INSERT INTO purchase_items (id, purchase_id, product_id) VALUES (5, 'r1', 'p1'), (9, 'r1', 'p1')");
  ASSERT_TRUE(merge());
  EXPECT_EQ(one_text(*pg_, "SELECT string_agg(id::text, ',' ORDER BY id) FROM inventory_batches WHERE unit_cost = 2"),
            "41,42,43");
  EXPECT_EQ(one_text(*pg_, "SELECT string_agg(batch_id::text, ',' ORDER BY batch_id) FROM purchase_batch_links"), "42,43");
  EXPECT_EQ(one_text(*pg_, "SELECT batch_id FROM purchase_return_batch_links"), "43");
  EXPECT_EQ(one_text(*pg_, "SELECT string_agg(id::text, ',' ORDER BY id) FROM purchase_items"), "5,9");
  EXPECT_EQ(one_text(*pg_, "SELECT nextval(pg_get_serial_sequence('inventory_batches', 'id'))"), "44");
  EXPECT_EQ(one_text(*pg_, "SELECT nextval(pg_get_serial_sequence('purchase_items', 'id'))"), "10");
}

// Every foreign key into a table whose keys the merge moves must be moved
// with them: a new one fails here until it is added to the shifted columns.
TEST_F(MergeTest, EveryReferenceToAShiftedKeyIsShifted) {
  const auto references = pg_->list(
      "SELECT c.conrelid::regclass::text, a.attname::text, c.confrelid::regclass::text FROM pg_constraint c "
      "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = ANY (c.conkey) "
      "WHERE c.contype = 'f' AND c.confrelid IN ('inventory_batches'::regclass, 'purchase_items'::regclass, "
      "'purchase_return_items'::regclass)",
      {}, [](const Row& r) { return std::tuple{r.text(0), r.text(1), r.text(2)}; });
  EXPECT_FALSE(references.empty());
  const auto& copied = merge_table_list();
  for (const auto& [table, column, target] : references) {
    if (std::find(copied.begin(), copied.end(), table) == copied.end()) continue;
    const auto& shifted = merge_shifted_columns();
    const bool found = std::any_of(shifted.begin(), shifted.end(), [&](const ShiftedColumn& s) {
      return s.table == table && s.column == column && s.shift_of == target;
    });
    EXPECT_TRUE(found) << table << "." << column << " names " << target << " but is not shifted";
  }
}

// Products name families, brands and aisles the merge does not copy as
// they are: they are matched to the shop's by name, or added.
TEST_F(MergeTest, CatalogueReferencesAreMatchedByName) {
  pg_->batch("INSERT INTO catalog_brands (id, name, normalized_name) VALUES ('brand-shop', 'Lactel', 'lactel');"
             "INSERT INTO product_families (id, name, normalized_name) VALUES ('fam-taken', 'Boissons', 'boissons')");
  sqlite_->batch(
      "INSERT INTO catalog_brands (id, name, normalized_name) VALUES ('brand-file', 'LACTEL', 'lactel');"
      "INSERT INTO catalog_aisles (id, name, normalized_name) VALUES ('aisle-file', 'Frais', 'frais');"
      "INSERT INTO product_families (id, name, normalized_name) VALUES ('fam-taken', 'Crèmerie', 'crèmerie');"
      "INSERT INTO product_families (id, name, normalized_name, parent_id) VALUES ('fam-child', 'Yaourts', 'yaourts', "
      "'fam-taken');"
      "INSERT INTO products (id, name, family_id, brand_id, aisle_id) VALUES ('p-yog', 'Yaourt', 'fam-child', "
      "'brand-file', 'aisle-file')");
  ASSERT_TRUE(merge());
  EXPECT_EQ(one_text(*pg_, "SELECT brand_id FROM products WHERE id = 'p-yog'"), "brand-shop");
  EXPECT_EQ(one_text(*pg_, "SELECT aisle_id FROM products WHERE id = 'p-yog'"), "aisle-file");
  EXPECT_EQ(one_text(*pg_, "SELECT family_id FROM products WHERE id = 'p-yog'"), "fam-child");
  // The file's "Crèmerie" could not keep an id the shop uses for another name.
  const auto cremerie = one_text(*pg_, "SELECT id FROM product_families WHERE normalized_name = 'crèmerie'");
  EXPECT_NE(cremerie, "fam-taken");
  EXPECT_EQ(one_text(*pg_, "SELECT parent_id FROM product_families WHERE id = 'fam-child'"), cremerie);
  EXPECT_EQ(one_text(*pg_, "SELECT name FROM product_families WHERE id = 'fam-taken'"), "Boissons");
}

// The file's events follow the shop's, in their order, each under a cursor
// above the shop's last; what the shop derives again from the rows it takes
// (kept sums of months, the articles' codes) is said to be rebuilt, not
// left out.
TEST_F(MergeTest, TheFilesEventsFollowTheShopsAndDerivedTablesAreRebuilt) {
  pg_->batch("INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) VALUES "
             "('catalog', 'created', 'p-shop', 'u1', '2025-03-01T08:00:00.000Z')");
  const std::string shop_last = one_text(*pg_, "SELECT MAX(cursor) FROM domain_events");
  sqlite_->batch("INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) VALUES "
                 "('sales', 'created', 's-1', 'u2', '2025-02-01T08:00:00.000Z'), "
                 "('sales', 'refunded', 's-1', 'u2', '2025-02-02T08:00:00.000Z');"
                 "INSERT INTO ledger_sale_months (month, recipe, token, sums) VALUES ('2025-01', 1, 't', '');"
                 "INSERT INTO products (id, name, barcode) VALUES ('p-file', 'Sel', '613000000001');"
                 "INSERT INTO sales (id, timestamp, items_json, subtotal, total, payment_method, cashier_name) "
                 "VALUES ('s-file', '2025-02-01T08:00:00.000Z', "
                 "'[{\"id\":\"p-file\",\"name\":\"Sel\",\"quantity\":1,\"price\":1}]', 1, 1, 'cash', 'Ana')");
  MergeReport report;
  ASSERT_TRUE(merge(&report));
  EXPECT_EQ(one_text(*pg_, "SELECT string_agg(action || ' ' || COALESCE(entity_id, ''), ', ' ORDER BY cursor) FROM "
                           "domain_events WHERE cursor > " + shop_last),
            "created s-1, refunded s-1");
  EXPECT_EQ(one_text(*pg_, "SELECT COUNT(*) FROM domain_events WHERE cursor <= " + shop_last), shop_last);
  // New events go on after the file's.
  pg_->batch("INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) VALUES "
             "('catalog', 'updated', 'p-shop', 'u1', '2025-03-02T08:00:00.000Z')");
  EXPECT_EQ(one_text(*pg_, "SELECT action FROM domain_events ORDER BY cursor DESC LIMIT 1"), "updated");
  EXPECT_EQ(one_text(*pg_, "SELECT COUNT(*) FROM product_codes WHERE product_id = 'p-file'"), "1");
  EXPECT_EQ(std::find(report.left_out.begin(), report.left_out.end(), "domain_events"), report.left_out.end());
  // The articles' last sales follow the sales the shop took in.
  EXPECT_EQ(one_text(*pg_, "SELECT last_sale_at FROM item_last_sales WHERE name = 'Sel'"), "2025-02-01T08:00:00.000Z");
  for (const char* t : {"ledger_sale_months", "product_codes", "item_last_sales"}) {
    EXPECT_EQ(std::find(report.left_out.begin(), report.left_out.end(), t), report.left_out.end()) << t;
    EXPECT_NE(std::find(report.rebuilt.begin(), report.rebuilt.end(), t), report.rebuilt.end()) << t;
  }
  const auto line = merge_report_line(file_, report);
  EXPECT_NE(line.find("; rebuilt from the rows: "), std::string::npos) << line;
  EXPECT_NE(line.find(" domain_events 2 copied"), std::string::npos) << line;
}

// A till of the shop records an event while the file is merged: the file's
// events wait for it and take the cursors above it, so no reader meets a
// cursor of the file's after a higher one of the till's.
TEST_F(MergeTest, TheFilesEventsWaitForATillsEventInFlightAndFollowIt) {
  sqlite_->batch("INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) VALUES "
                 "('sales', 'created', 's-1', 'u2', '2025-02-01T08:00:00.000Z'), "
                 "('sales', 'refunded', 's-1', 'u2', '2025-02-02T08:00:00.000Z')");
  auto till = PgConnection::connect(pgdb_->url());
  till->begin(TxMode::Deferred);
  const std::int64_t drawn =
      record_domain_event_pg(*till, {event_kind::kSaleCreated, std::string("s-till")}, "2025-03-01T08:00:00.000Z");
  std::string error = "-";
  std::thread merging([&] { error = merge_error(); });
  EXPECT_EQ(test::wait_for_lock_waiters(pgdb_->url(), 1), "") << "the merge waits for the till's event";
  till->commit();
  merging.join();
  ASSERT_EQ(error, "no error");
  EXPECT_EQ(one_text(*pg_, "SELECT string_agg(COALESCE(entity_id, '') || ' ' || action, ', ' ORDER BY cursor) FROM "
                           "domain_events WHERE cursor >= " + std::to_string(drawn)),
            "s-till created, s-1 created, s-1 refunded");
}

TEST_F(MergeTest, ValuesArriveAsTheyWere) {
  sqlite_->batch("CREATE TABLE file_only (id INTEGER); INSERT INTO file_only VALUES (1)");
  sqlite_->execute("INSERT INTO print_jobs (id, request_key, kind, document_id, printer_destination, payload_sha256, "
                   "payload, status, created_at, updated_at, created_by) "
                   "VALUES ('j1', 'k1', 'raw', 'd', 'x', 'h', ?1, 'sent', '0', '0', 'u')",
                   {Blob{{0x00, 0xFF, 0x27}}});
  MergeReport report;
  ASSERT_TRUE(merge(&report));
  EXPECT_EQ(one_text(*pg_, "SELECT encode(payload, 'hex') FROM print_jobs WHERE request_key = 'k1'"), "00ff27");
  EXPECT_NE(std::find(report.left_out.begin(), report.left_out.end(), "file_only"), report.left_out.end());
  EXPECT_NE(merge_report_line(file_, report).find("; left out: "), std::string::npos);
}

// A file that holds only what every opening seeds still counts as data: its
// seeded rows collide with the shop's and are skipped, and its source id
// joins the shop's settings.
TEST_F(MergeTest, SeededRowsOnlyCollideAndTheFileIsRecorded) {
  const auto registers = one_text(*pg_, "SELECT COUNT(*) FROM registers");
  EXPECT_TRUE(merge());
  EXPECT_EQ(one_text(*pg_, "SELECT COUNT(*) FROM registers"), registers);
  EXPECT_EQ(one_text(*pg_, "SELECT COUNT(*) FROM app_settings WHERE key = 'migration.sqlite-source-id'"), "1");
  EXPECT_FALSE(merge());
}

TEST_F(MergeTest, OpenShiftsAndYesOrNoValues) {
  // One open shift per register: the file's is skipped, the shop's stays.
  const std::string shift =
      "INSERT INTO shifts (id, register_id, opened_by_user_id, opened_by_user_name, opened_at, status) VALUES ";
  pg_->batch(shift + "('shift-shop', 'reg-1', 'u1', 'Amel', '2024-05-01T08:00:00Z', 'open')");
  sqlite_->batch(shift + "('shift-file', 'reg-1', 'u2', 'Karim', '2024-05-01T09:00:00Z', 'open')");
  // An integer in a column the shop declares boolean.
  sqlite_->batch("INSERT INTO sales (id, timestamp, fully_refunded) VALUES ('s0', '2024-05-01T10:00:00Z', 0), "
                 "('s2', '2024-05-01T10:00:00Z', 2)");
  ASSERT_TRUE(merge());
  EXPECT_EQ(one_text(*pg_, "SELECT string_agg(id, ',' ORDER BY id) FROM shifts WHERE status = 'open'"), "shift-shop");
  EXPECT_EQ(one_text(*pg_, "SELECT string_agg(id || '=' || fully_refunded::text, ',' ORDER BY id) FROM sales"),
            "s0=false,s2=true");
}

TEST_F(MergeTest, BadValuesMergeNothing) {
  pg_->batch("INSERT INTO products (id, name) VALUES ('p1', 'Pain')");
  sqlite_->batch("INSERT INTO products (id, name) VALUES ('p1', 'Pain');"
                 "INSERT INTO contacts (id, type, name) VALUES ('c9', 'customer', 'Nine')");
  const auto before = all_rows(*pg_);

  sqlite_->batch("INSERT INTO contacts (id, type, name, balance) VALUES ('c-inf', 'customer', 'Inf', 1e999)");
  EXPECT_EQ(merge_error(), "non-finite number in legacy database");
  EXPECT_EQ(all_rows(*pg_), before);
  sqlite_->batch("DELETE FROM contacts WHERE id = 'c-inf'");

  // A shifted key that is not a number (the shop must already have a batch
  // for the shift to apply).
  pg_->batch("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
             "VALUES ('p1', 1, 1, 1, '0')");
  const auto before_shift = all_rows(*pg_);
  sqlite_->batch("INSERT INTO purchase_return_batch_links (return_id, batch_id, quantity) VALUES ('r', '12a', 1)");
  EXPECT_EQ(merge_error(), "invalid digit found in string");
  EXPECT_EQ(all_rows(*pg_), before_shift);
}

// The rows go in with the shop's triggers off and their work done per
// table: the journal holds an entry for each new row as its trigger writes
// it, new products enter the barcode index and the catalogue-link notes, a
// row naming a missing one is refused as its constraint would be, and
// guarded tables (the sales) keep their triggers.
TEST_F(MergeTest, TheTriggersWorkIsDoneForTheMergedRows) {
  install_change_journal(*shop_);
  pg_->batch("INSERT INTO products (id, name, barcode) VALUES ('p1', 'Pain', '611')");
  sqlite_->batch(
      "INSERT INTO products (id, name, barcode) VALUES ('p1', 'Pain du fichier', '612');"
      "INSERT INTO products (id, name, barcode, barcodes) VALUES ('p2', 'Lait', ' 613 ', '[\"614\", 5, \"614\"]');"
      "INSERT INTO contacts (id, type, name) VALUES ('c1', 'customer', 'Amel');"
      "INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at, "
      "supplier_id) VALUES ('p2', 3, 3, 1.5, '0', 'c1');"
      "INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method) "
      "VALUES ('s1', '2024-05-01T10:00:00.000Z', '2024-05-01', '[]', 4, 4, 'cash')");

  // Every journaled table's rows by the journal's key, read as its trigger
  // computes it.
  const auto tables = pg_->list(
      "SELECT c.relname::text FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_proc p ON p.oid = t.tgfoid "
      "WHERE t.tgname = 'kr_sync1' AND p.proname LIKE 'kr\\_sync1\\_%' "
      "ORDER BY 1",
      {}, [](const Row& r) { return r.text(0); });
  ASSERT_FALSE(tables.empty());
  const auto columns = pg_primary_key_columns(*pg_, tables);
  const auto keys = [&] {
    std::multiset<std::string> out;
    for (const auto& [table, t] : columns) {
      if (t.key.empty()) continue;
      pg_->each("SELECT " + pg_journal_row_key("t.", t) + "::text FROM \"" + table + "\" t", {},
                [&](const Row& r) { out.insert(table + " " + r.text(0)); });
    }
    return out;
  };
  const auto before = keys();
  const std::int64_t head =
      pg_->one("SELECT COALESCE(MAX(rev), 0)::bigint FROM sync_changes", {}, [](const Row& r) { return r.i64(0); });
  ASSERT_TRUE(merge());
  std::multiset<std::string> added;
  const auto after = keys();
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(added, added.end()));
  std::multiset<std::string> journal;
  pg_->each("SELECT table_name, row_key FROM sync_changes WHERE rev > $1 AND deleted = 0", {head},
            [&](const Row& r) { journal.insert(r.text(0) + " " + r.text(1)); });
  EXPECT_EQ(journal, added);
  for (const char* row : {"products [\"p2\"]", "contacts [\"c1\"]", "sales [\"s1\"]"})
    EXPECT_EQ(added.count(row), 1u) << row;

  EXPECT_EQ(pg_->list("SELECT code FROM product_codes WHERE product_id = 'p2' ORDER BY code", {},
                      [](const Row& r) { return r.text(0); }),
            (std::vector<std::string>{"613", "614"}));
  EXPECT_EQ(pg_->list("SELECT code FROM product_codes WHERE product_id = 'p1'", {}, [](const Row& r) { return r.text(0); }),
            std::vector<std::string>{"611"});
  EXPECT_TRUE(pg_->exists("SELECT 1 FROM catalog_link_checks WHERE product_id = 'p2'"));

  // Another PC's file with a batch of a product it does not hold.
  const auto other = dir_ / "other.sqlite";
  {
    auto file = open_database(SqliteTarget{other});
    file->batch("PRAGMA foreign_keys = OFF;"
                "INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
                "VALUES ('p-none', 1, 1, 1, '0')");
  }
  // The range of batch keys the merge took stays taken: tills may have
  // drawn keys above it since.
  const auto without_batch_keys = [](std::vector<std::string> rows) {
    std::erase_if(rows, [](const std::string& r) { return r.starts_with("inventory_batches_id_seq "); });
    return rows;
  };
  const auto shop = all_rows(*pg_);
  try {
    merge_sqlite_into_postgres(*shop_, other);
    ADD_FAILURE() << "merged a batch of no product";
  } catch (const Error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(
        "insert or update on table \"inventory_batches\" violates foreign key constraint \"inventory_batches_product_id_fkey\""))
        << e.what();
  }
  EXPECT_EQ(without_batch_keys(all_rows(*pg_)), without_batch_keys(shop));
}

// The guards of closed days and final periods hold for merged rows as for
// any write, whichever way the rows go in: straight into the table (checked
// over the set) or, when the shop already holds one of them, one by one with
// the triggers on.
TEST_F(MergeTest, MergedRowsMeetTheClosedDaysAndFinalPeriods) {
  install_change_journal(*shop_);
  pg_->batch(
      "INSERT INTO sales (id, timestamp, business_date, items_json, total, payment_method) VALUES "
      "('shared', '2024-07-01T09:00:00.000Z', '2024-07-01', '[]', 5, 'cash');"
      "INSERT INTO business_days (business_date, state, opened_at, closed_at) VALUES "
      "('2024-05-01', 'closed', '2024-05-01T07:00:00.000Z', '2024-05-01T20:00:00.000Z'), "
      "('2024-07-02', 'open', '2024-07-02T07:00:00.000Z', NULL);"
      "INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, opened_by_name) "
      "VALUES ('june', 'Juin', '2024-06-01', '2024-06-30', 'final', '2024-06-01T00:00:00.000Z', 'u1', 'Amel'), "
      "('july', 'Juillet', '2024-07-01', '2024-07-31', 'open', '2024-07-01T00:00:00.000Z', 'u1', 'Amel')");
  const auto sale = [](const std::string& id, const std::string& day, const std::string& posting_day = "NULL") {
    return "INSERT INTO sales (id, timestamp, business_date, posting_day, items_json, total, payment_method) VALUES ('" +
           id + "', '" + day + "T10:00:00.000Z', '" + day + "', " + posting_day + ", '[]', 3, 'cash');";
  };
  // The file did not close that day: its rows would be new operations in a
  // sealed day, and the refusal names it.
  const std::string kShopClosedMay1 = "la boutique a déjà clôturé la journée du 2024-05-01, que ce poste n’a pas clôturée";
  struct Case {
    const char* what;
    std::string rows;   // "{}" stands for the shape's own id suffix
    std::string error;  // empty: merged
  };
  const Case cases[] = {
      {"a sale on a day the shop closed", sale("s-closed{}", "2024-05-01"), kShopClosedMay1},
      {"a sale posted to a day the shop closed", sale("s-posted{}", "2024-04-30", "'2024-05-01'"), kShopClosedMay1},
      {"a sale in a final period", sale("s-june{}", "2024-06-10"), kPeriodClosed},
      {"a return in a final period",
       "INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, reason, "
       "refund_method, register_id, total) VALUES ('r-june{0}', 'R-1{0}', 'shared', '2024-06-11T10:00:00.000Z', 'u1', "
       "'Amel', 'abime', 'cash', 'reg-1', 3)",
       kPeriodClosed},
      {"a sale on an open day of an open period", sale("s-july{}", "2024-07-02"), ""},
  };
  int files = 0;
  for (const bool collides : {false, true}) {
    const std::string suffix = collides ? "-b" : "";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (collides ? ", beside a sale the shop holds" : ""));
      sqlite_.reset();
      file_ = dir_ / fmt::format("pos-{}.sqlite", ++files);
      sqlite_ = open_database(SqliteTarget{file_});
      sqlite_->batch(fmt::format(fmt::runtime(c.rows), suffix));
      if (collides) sqlite_->batch(sale("shared", "2024-07-01"));
      const auto shop = all_rows(*pg_);
      if (c.error.empty()) {
        ASSERT_TRUE(merge());
        const std::string key = "[\"s-july" + suffix + "\"]";
        EXPECT_EQ(one_text(*pg_, "SELECT COUNT(*) FROM sales WHERE id = 's-july" + suffix + "'"), "1");
        EXPECT_EQ(one_text(*pg_, "SELECT COUNT(*) FROM sync_changes WHERE table_name = 'sales' AND row_key = '" + key + "'"),
                  "1");
        continue;
      }
      EXPECT_THAT(merge_error(), ::testing::HasSubstr(c.error));
      EXPECT_EQ(all_rows(*pg_), shop);
    }
  }
  // The file's own final period guards the shop's writes from then on, not
  // the file's own rows of it: with the period in first, no file that had
  // finalised a month could ever be merged.
  sqlite_.reset();
  file_ = dir_ / "pos-final.sqlite";
  sqlite_ = open_database(SqliteTarget{file_});
  sqlite_->batch(sale("s-aug", "2024-08-10") +
                 "INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, "
                 "opened_by_name) VALUES ('aug', 'Août', '2024-08-01', '2024-08-31', 'final', "
                 "'2024-08-01T00:00:00.000Z', 'u1', 'Amel')");
  ASSERT_TRUE(merge());
  EXPECT_EQ(one_text(*pg_, "SELECT COUNT(*) FROM sales WHERE id = 's-aug'"), "1");
  EXPECT_EQ(one_text(*pg_, "SELECT state FROM accounting_periods WHERE id = 'aug'"), "final");
}

// Each PC counted its repair tickets from 1 and their numbers are unique: a
// file's ticket whose number the shop gives another was skipped and lost,
// deposit and all, and the shop's counter was left on the file's numbers,
// so no new ticket could be saved. It comes under the next free number, its
// own kept in its notes, and the counter passes every number in use.
TEST_F(MergeTest, RepairTicketsOfBothNumberedFromOneAllArriveAndNumberingGoesOn) {
  const auto ticket = [](const std::string& id, int n) {
    return fmt::format("INSERT INTO repair_tickets (id, number, customer_name, device, deposit, created_at, updated_at) "
                       "VALUES ('{0}', 'REP-{1:04}', 'Client {0}', 'Téléphone', {2}, '2024-05-0{1}T10:00:00.000Z', "
                       "'2024-05-0{1}T10:00:00.000Z');",
                       id, n, n == 1 ? 50 : 0);
  };
  pg_->batch(ticket("s1", 1) + ticket("s2", 2) +
             "INSERT INTO repair_ticket_sequences (scope, next_number) VALUES ('repairs', 3)");
  sqlite_->batch(ticket("f1", 1) + ticket("f2", 2) + ticket("f3", 3) + ticket("f4", 4) +
                 "INSERT INTO repair_ticket_sequences (scope, next_number) VALUES ('repairs', 5)");
  ASSERT_TRUE(merge());
  EXPECT_EQ(one_text(*pg_, "SELECT string_agg(id || '=' || number, ' ' ORDER BY number) FROM repair_tickets"),
            "s1=REP-0001 s2=REP-0002 f3=REP-0003 f4=REP-0004 f1=REP-0005 f2=REP-0006");
  EXPECT_EQ(one_text(*pg_, "SELECT notes || '|' || deposit FROM repair_tickets WHERE id = 'f1'"),
            "N° d'origine : REP-0001|50");
  EXPECT_EQ(one_text(*pg_, "SELECT next_number FROM repair_ticket_sequences WHERE scope = 'repairs'"), "7");
}

// Each PC numbered its builds and breaks from 1 per prefix and year, and
// the numbers are unique: a file's document whose number the shop gives
// another was skipped, and its lines, naming a document the shop did not
// hold, failed the whole merge. It comes under the next free number of its
// prefix and year, its lines and figures with it, so that the shop's count
// goes on past every document.
TEST_F(MergeTest, AssemblyDocumentsOfBothNumberedFromOneAllArriveAndNumberingGoesOn) {
  const auto doc = [](const std::string& id, const std::string& number, int hour) {
    return fmt::format(
        "INSERT INTO assembly_documents (id, document_number, kind, recipe_id, recipe_version, output_product_id, "
        "output_product_name, output_quantity, total_cost, created_at, business_date) VALUES ('{0}', '{1}', "
        "'{2}', 'r1', 1, 'kit', 'Kit', 1, 4, '2024-05-01T{3:02}:00:00.000Z', '2024-05-01');"
        "INSERT INTO assembly_document_lines (document_id, line_no, product_id, product_name, quantity, "
        "waste_quantity, unit_cost, stock_delta) VALUES ('{0}', 1, 'part', 'Pièce', 2, 0, 2, {4});",
        id, number, number.starts_with("FAB") ? "build" : "break", hour, number.starts_with("FAB") ? -2 : 2);
  };
  pg_->batch(kit_recipe + doc("s1", "FAB-2024-000001", 9) + doc("s2", "DEM-2024-000001", 10));
  sqlite_->batch(kit_recipe + doc("f1", "FAB-2024-000001", 11) + doc("f2", "FAB-2024-000002", 12) +
                 doc("f3", "DEM-2024-000001", 13));
  ASSERT_TRUE(merge());
  EXPECT_EQ(one_text(*pg_, "SELECT string_agg(id || '=' || document_number, ' ' ORDER BY document_number) "
                           "FROM assembly_documents"),
            "s2=DEM-2024-000001 f3=DEM-2024-000002 s1=FAB-2024-000001 f2=FAB-2024-000002 f1=FAB-2024-000003");
  EXPECT_EQ(one_text(*pg_, "SELECT string_agg(document_id, ' ' ORDER BY document_id) FROM assembly_document_lines"),
            "f1 f2 f3 s1 s2");
  EXPECT_EQ(one_text(*pg_, "SELECT total_cost || '|' || recipe_version || '|' || l.stock_delta FROM assembly_documents d "
                           "JOIN assembly_document_lines l ON l.document_id = d.id WHERE d.id = 'f1'"),
            "4|1|-2");
}

// A document that comes in under a new number is written apart from the
// copy, but its values are the file's all the same: an infinite cost fails
// the merge as it does in any other row, and the shop keeps what it had.
TEST_F(MergeTest, RenumberedAssemblyDocumentsRefuseTheValuesTheCopyRefuses) {
  const auto doc = [](const std::string& id, const std::string& cost, const std::string& name, const std::string& delta) {
    return fmt::format(
        "INSERT INTO assembly_documents (id, document_number, kind, recipe_id, recipe_version, output_product_id, "
        "output_product_name, output_quantity, total_cost, created_at) VALUES ('{0}', 'FAB-2024-000001', 'build', "
        "'r1', 1, 'kit', {2}, 1, {1}, '2024-05-01T10:00:00.000Z');"
        "INSERT INTO assembly_document_lines (document_id, line_no, product_id, product_name, quantity, "
        "waste_quantity, unit_cost, stock_delta) VALUES ('{0}', 1, 'part', 'Pièce', 2, 0, 2, {3});",
        id, cost, name, delta);
  };
  pg_->batch(kit_recipe + doc("s1", "4", "'Kit'", "-2"));
  // Each case in turn replaces the file's document.
  sqlite_->batch(kit_recipe + "DROP TRIGGER assembly_documents_no_delete; DROP TRIGGER assembly_document_lines_no_delete;");
  const auto before = all_rows(*pg_);
  struct Case {
    const char* what;
    std::string cost, delta;
  };
  for (const Case& k : {Case{"infinite cost", "1e999", "-2"}, Case{"infinite line", "4", "-1e999"}}) {
    SCOPED_TRACE(k.what);
    sqlite_->batch("DELETE FROM assembly_document_lines; DELETE FROM assembly_documents;" +
                   doc("f1", k.cost, "'Kit'", k.delta));
    EXPECT_EQ(merge_error(), "non-finite number in legacy database");
    EXPECT_EQ(all_rows(*pg_), before);
  }
}

TEST(MergeFile, NothingToMerge) {
  KR_REQUIRE_PG();
  test::TempDir dir;
  test::PgDatabase pgdb;
  DbState shop(ResolvedDbConfig{{}, PostgresTarget{pgdb.url()}, DatabaseConfigSource::SavedFile},
               PgConnection::connect(pgdb.url()));
  EXPECT_FALSE(merge_sqlite_into_postgres(shop, dir / "missing.sqlite"));
  // A file whose listed tables are empty gets no source id.
  {
    auto f = SqliteConnection::open(dir / "empty.sqlite", false);
    f->batch("CREATE TABLE app_settings (key TEXT PRIMARY KEY, value_json TEXT, updated_at TEXT); CREATE TABLE contacts (id TEXT)");
  }
  EXPECT_FALSE(merge_sqlite_into_postgres(shop, dir / "empty.sqlite"));
  auto f = SqliteConnection::open(dir / "empty.sqlite", false);
  EXPECT_EQ(f->one("SELECT COUNT(*) FROM app_settings", {}, [](const Row& r) { return r.i64(0); }), 0);
  // A SQLite handle is not merged into.
  DbState local(ResolvedDbConfig{{}, SqliteTarget{dir / "x.sqlite"}, DatabaseConfigSource::SavedFile},
                SqliteConnection::open(dir / "x.sqlite"));
  f->batch("INSERT INTO contacts VALUES ('c1')");
  EXPECT_FALSE(merge_sqlite_into_postgres(local, dir / "empty.sqlite"));
}

TEST(SqliteSourceId, StoredFormsAndBlank) {
  test::TempDir dir;
  auto f = SqliteConnection::open(dir / "f.sqlite", false);
  f->batch("CREATE TABLE app_settings (key TEXT PRIMARY KEY, value_json TEXT, updated_at TEXT)");
  const auto made = sqlite_source_id(*f);
  EXPECT_TRUE(made.starts_with("sqlite-source-")) << made;
  EXPECT_EQ(sqlite_source_id(*f), made);
  struct Case {
    const char* stored;
    const char* id;  // nullptr: the blank-id failure
  } cases[] = {{"\"abc\"", "abc"}, {"abc", "abc"}, {"\"\"", nullptr}, {"\"  \"", nullptr}};
  for (const auto& c : cases) {
    f->execute("UPDATE app_settings SET value_json = ?1 WHERE key = 'migration.sqlite-source-id'", {c.stored});
    if (c.id) {
      EXPECT_EQ(sqlite_source_id(*f), c.id) << c.stored;
    } else {
      try {
        sqlite_source_id(*f);
        ADD_FAILURE() << c.stored;
      } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Legacy SQLite source id is empty");
      }
    }
  }
}


// A till of the shop receives goods while a PC's file is being merged: its
// batch takes the next id of the shop's sequence, which the file's first
// batch takes too once shifted past the shop's largest at the merge's start.
TEST_F(MergeTest, ATillsBatchMadeDuringTheMergeKeepsTheFilesBatches) {
  pg_->batch("INSERT INTO products (id, name) VALUES ('p1', 'Pain');"
             "INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
             "VALUES ('p1', 1, 1, 1, '0')");
  sqlite_->batch("INSERT INTO products (id, name) VALUES ('p-file', 'Sel');"
                 "INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
                 "VALUES ('p-file', 7, 7, 2, '0');"
                 "INSERT INTO purchase_batch_links (batch_id, purchase_id) VALUES (1, 'r-file')");
  // The till's reception, not committed yet when the merge starts.
  auto till = PgConnection::connect(pgdb_->url());
  till->batch("BEGIN; INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, "
              "created_at) VALUES ('p1', 3, 3, 5, '0')");
  std::optional<std::string> error;
  std::thread merging([&] {
    try {
      merge();
    } catch (const Error& e) {
      error = e.what();
    }
  });
  // The merge waits on the till's row, or has gone past it.
  for (int i = 0; i < 2000; ++i) {
    if (one_text(*pg_, "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'") != "0") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  till->batch("COMMIT");
  merging.join();
  ASSERT_FALSE(error) << *error;
  EXPECT_EQ(one_text(*pg_, "SELECT COUNT(*) FROM inventory_batches WHERE product_id = 'p-file' AND remaining_quantity = 7"),
            "1")
      << "the file's batch";
  EXPECT_EQ(one_text(*pg_, "SELECT b.product_id FROM purchase_batch_links l JOIN inventory_batches b ON b.id = l.batch_id "
                           "WHERE l.purchase_id = 'r-file'"),
            "p-file")
      << "the file's reception names its own batch";
}

}  // namespace
}  // namespace kr::db::move
