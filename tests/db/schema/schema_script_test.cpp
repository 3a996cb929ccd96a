// The schema scripts on real databases: they run twice without error, the
// catalogue holds exactly the listed objects, and the rules that the scripts
// carry (keys, defaults, seeds, guard triggers) hold in both dialects.
#include <gtest/gtest.h>

#include <iterator>
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/frame/pg_connection.h"
#include "db/frame/sqlite_connection.h"
#include "db/schema/schema_scripts.h"
#include "tests/db/schema/expected_schema.h"
#include "tests/support/dialects.h"

namespace kr::db {
namespace {

using test::DialectTest;
namespace expected = test::schema;

// Only db Error is turned into text; any other exception escapes and fails the test. The "<no
// error>" sentinel lets success and refusal be checked through the same string comparison.
std::string error_of(auto&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

// Comparing as sets ignores the order of the expected list, and a name listed twice counts once.
template <class List>
std::set<std::string> as_set(const List& names) {
  return std::set<std::string>(std::begin(names), std::end(names));
}

// Each test starts with the script already applied once by SetUp, on the dialect that the test
// parameter selects. The helpers hide the dialect behind pick(), so that most test bodies are
// written once for both.
class SchemaScript : public DialectTest {
 protected:
  void SetUp() override {
    DialectTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here; otherwise the script would run against a connection that may not have been set
    // up.
    if (IsSkipped() || HasFatalFailure()) return;
    run_script();
  }
  // Can be called again after SetUp. A statement in the script that cannot be repeated throws out
  // of batch() and fails the calling test.
  void run_script() { conn_->batch(sqlite() ? sqlite_schema_script() : postgres_schema_script()); }
  std::string_view pick(std::string_view a, std::string_view b) const { return sqlite() ? a : b; }

  // Collects the first column only. The set folds equal names: PostgreSQL allows the same trigger
  // name on two tables, and such a pair appears here as one entry.
  std::set<std::string> names(std::string_view sql) {
    std::set<std::string> out;
    conn_->each(sql, {}, [&](const Row& r) { out.insert(r.text(0)); });
    return out;
  }
  std::set<std::string> tables() {
    // SQLite keeps its own bookkeeping tables, such as sqlite_sequence, under the sqlite_ prefix;
    // they are not declared by the script and would break the exact comparison.
    return names(pick("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                      "SELECT tablename FROM pg_tables WHERE schemaname = 'public'"));
  }
  // Named indexes only: the indexes that keys and UNIQUE constraints bring
  // with them are not the script's.
  std::set<std::string> indexes() {
    // SQLite stores a NULL sql for the indexes it creates by itself. PostgreSQL gives a
    // constraint's index the constraint's name, which is what the NOT EXISTS matches on.
    return names(pick("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL",
                      "SELECT i.indexname FROM pg_indexes i WHERE i.schemaname = 'public' AND NOT EXISTS ("
                      " SELECT 1 FROM pg_constraint c WHERE c.conname = i.indexname)"));
  }
  std::set<std::string> triggers() {
    // PostgreSQL implements foreign keys with internal triggers; tgisinternal leaves those out.
    return names(pick("SELECT name FROM sqlite_master WHERE type = 'trigger'",
                      "SELECT tgname FROM pg_trigger WHERE NOT tgisinternal"));
  }
  // PostgreSQL only: pg_proc has no counterpart in SQLite, so callers must check sqlite() first.
  std::set<std::string> functions() {
    return names("SELECT p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                 "WHERE n.nspname = 'public'");
  }
  // Reads the first column of a single row as an integer. That need not be a COUNT(*): the
  // defaults test uses it to read a generated id.
  std::int64_t count(std::string_view sql) {
    return conn_->one(sql, {}, [](const Row& r) { return r.i64(0); });
  }
  // Runs a statement and returns its error text, or "<no error>".
  std::string try_exec(std::string_view sql) {
    // Tests keep using the connection after a refusal. In PostgreSQL an error inside an open
    // transaction makes later statements fail until a rollback, so these calls must not be wrapped
    // in one.
    return error_of([&] { conn_->execute(sql); });
  }
  // PostgreSQL prefixes the raised text with nothing but may add context
  // lines; the guard's own text is the first line.
  static std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }
};

TEST_P(SchemaScript, SecondRunSucceedsAndCatalogueHoldsExactlyTheListedObjects) {
  // SetUp made the first run, so this is the second.
  run_script();
  // Set equality fails both ways, on a missing object and on an unlisted one, so a table added to
  // the script must also be added to the expected list.
  EXPECT_EQ(tables(), as_set(expected::kTables));
  EXPECT_EQ(indexes(), as_set(expected::kIndexes));
  if (sqlite()) {
    EXPECT_EQ(triggers(), as_set(expected::kSqliteTriggers));
  } else {
    EXPECT_EQ(triggers(), as_set(expected::kPostgresTriggers));
    // PostgreSQL triggers call functions, so these are objects of the script too; SQLite triggers
    // carry their body inline.
    EXPECT_EQ(functions(), as_set(expected::kPostgresFunctions));
  }
}

TEST_P(SchemaScript, SeedsAreWrittenOnceAndLeaveEditedRowsAlone) {
  // One seeded row is edited and another deleted before the rerun. The edited name must survive
  // it, and the counts below are taken after it, so a change to the seed lists has to be matched
  // here.
  conn_->execute("UPDATE gl_accounts SET name = 'Caisse magasin' WHERE code = '101000'");
  conn_->execute("DELETE FROM gl_mappings WHERE event_key = 'sale_card'");
  run_script();
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_accounts"), 13);
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_mappings"), 8);
  // The bank statement test also relies on this seeded row: it refers to 'bank-main' without
  // inserting it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_accounts WHERE id = 'bank-main' AND ledger_account_code = '102000'"), 1);
  auto name = conn_->one("SELECT name FROM gl_accounts WHERE code = '101000'", {}, [](const Row& r) { return r.text(0); });
  EXPECT_EQ(name, "Caisse magasin");
  auto label = conn_->one("SELECT name FROM gl_accounts WHERE code = '610000'", {}, [](const Row& r) { return r.text(0); });
  EXPECT_EQ(label, "Charges d\u2019exploitation");
  // The bare "system AND active" needs real boolean columns in PostgreSQL, which rejects integers
  // there, while SQLite accepts any non-zero number.
  EXPECT_TRUE(conn_->exists("SELECT 1 FROM gl_accounts WHERE system AND active"));
}

TEST_P(SchemaScript, DefaultsFillOmittedColumnsWithTheDialectsTypes) {
  conn_->execute("INSERT INTO products (id, name) VALUES ('p1', 'Pain')");
  // The checks run inside the row callback and must be EXPECT_*: the ASSERT_* macros return
  // without a value, which does not compile in a lambda that returns an int.
  conn_->one(
      "SELECT barcodes, price, is_active, wholesale_enabled, pack_size, max_discount_percent, label_format, "
      "product_type, status, family_id FROM products WHERE id = 'p1'",
      {}, [](const Row& r) {
        EXPECT_EQ(r.text(0), "[]");
        EXPECT_DOUBLE_EQ(r.real(1), 0.0);
        EXPECT_TRUE(r.boolean(2));
        EXPECT_FALSE(r.boolean(3));
        EXPECT_DOUBLE_EQ(r.real(4), 1.0);
        EXPECT_DOUBLE_EQ(r.real(5), 100.0);
        EXPECT_EQ(r.text(6), "standard");
        EXPECT_EQ(r.text(7), "stock");
        EXPECT_EQ(r.text(8), "active");
        // A column without a default has to read as NULL, not as an empty text.
        EXPECT_TRUE(r.is_null(9));
        return 0;
      });
  // Generated keys count up from 1 in both dialects.
  conn_->execute("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
                 "VALUES ('p1', 2, 2, 1.5, '0')");
  // This reads the id itself, not a number of rows: the first generated key must be 1.
  EXPECT_EQ(count("SELECT id FROM inventory_batches"), 1);
  conn_->execute("INSERT INTO weighted_product_config (product_id) VALUES ('p1')");
  EXPECT_EQ(conn_->one("SELECT data_json FROM weighted_product_config", {}, [](const Row& r) { return r.text(0); }), "{}");
}

TEST_P(SchemaScript, ForeignKeysAreEnforcedAndCascadesFollowTheirProduct) {
  // Neither parent exists. SQLite by default enforces foreign keys only on connections that switch
  // them on, so this also fails if the connection leaves them off.
  EXPECT_NE(try_exec("INSERT INTO price_list_items (price_list_id, product_id, price) VALUES ('nope', 'nope', 1)"),
            "<no error>");
  // Parents come before children. The price list item and the pack variant are to vanish with the
  // product, while the batch is to block its deletion.
  conn_->batch(
      "INSERT INTO products (id, name) VALUES ('p1', 'Pain');"
      "INSERT INTO price_lists (id, name) VALUES ('l1', 'Gros');"
      "INSERT INTO price_list_items (price_list_id, product_id, price) VALUES ('l1', 'p1', 2);"
      "INSERT INTO product_pack_variants (product_id, label) VALUES ('p1', 'x6');"
      "INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
      "VALUES ('p1', 1, 1, 1, '0');");
  // A batch keeps its product: deleting the product is refused.
  EXPECT_NE(try_exec("DELETE FROM products WHERE id = 'p1'"), "<no error>");
  // With the batch gone, the same DELETE must pass, which shows that the batch alone was blocking
  // it. The other two children are still there at that point, so the zero counts below come from
  // the cascade.
  conn_->execute("DELETE FROM inventory_batches");
  EXPECT_EQ(try_exec("DELETE FROM products WHERE id = 'p1'"), "<no error>");
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_list_items"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_pack_variants"), 0);
}

TEST_P(SchemaScript, UniqueIndexesKeepOneRowPerKey) {
  // r2 and r3 both leave machine_id out and must coexist: uniqueness holds only between registers
  // that have one. r4 then repeats 'm1' under a new id and is refused.
  conn_->batch(
      "INSERT INTO registers (id, name, machine_id) VALUES ('r1', 'A', 'm1');"
      "INSERT INTO registers (id, name) VALUES ('r2', 'B');"
      "INSERT INTO registers (id, name) VALUES ('r3', 'C');");
  EXPECT_NE(try_exec("INSERT INTO registers (id, name, machine_id) VALUES ('r4', 'D', 'm1')"), "<no error>");

  // Shared column list, so that the three documents below differ only in their value tuples.
  const char* doc =
      "INSERT INTO fiscal_documents (id, kind, number, status, source_sale_id, customer_name, payment_method, "
      "issued_at, issued_by, issued_by_name, subtotal_ht, tax_total, total_ttc) VALUES ";
  conn_->execute(std::string(doc) + "('f1', 'invoice', 'F-1', 'issued', 's1', 'X', 'cash', 't', 'u', 'U', 1, 0, 1)");
  // f2 has its own id and number and shares only the kind and sale with f1, so the refusal comes
  // from the rule of one invoice per sale.
  EXPECT_NE(try_exec(std::string(doc) + "('f2', 'invoice', 'F-2', 'issued', 's1', 'X', 'cash', 't', 'u', 'U', 1, 0, 1)"),
            "<no error>");
  // The same sale with another kind is accepted, so the key includes the kind and a sale can have
  // both an invoice and a credit note.
  EXPECT_EQ(try_exec(std::string(doc) + "('f3', 'credit_note', 'A-1', 'issued', 's1', 'X', 'cash', 't', 'u', 'U', 1, 0, 1)"),
            "<no error>");
}

// Guards that refuse every update and delete, with the text of each dialect.
struct AppendOnlyCase {
  // Pasted into the SQL as it stands, since a table name cannot be a bound parameter.
  const char* table;
  const char* insert;  // one row, so that the update and delete find something
  // The dialects may word the same refusal differently, as for closures, so each has its own
  // expected text.
  const char* sqlite_text;
  const char* pg_text;
};

// Each table here must have an id column, because the test updates with SET id = id. An insert may
// hold several statements: cash_transfers first needs its two locations.
const AppendOnlyCase kAppendOnly[] = {
    {"closures", "INSERT INTO closures (id, business_date, closed_at, closed_by, state) VALUES ('c1', 'd', 't', 'u', 'final')",
     "closures is append-only", "closure records are append-only"},
    {"cash_transfers",
     "INSERT INTO cash_locations (id, kind, name) VALUES ('a', 'safe', 'A'), ('b', 'bank', 'B');"
     "INSERT INTO cash_transfers (id, from_location, to_location, amount, actor_id, actor_name, occurred_at) "
     "VALUES ('t1', 'a', 'b', 5, 'u', 'U', 't')",
     "cash_transfers is append-only", "cash_transfers is append-only"},
    {"vat_adjustments",
     "INSERT INTO vat_adjustments (id, posting_date, direction, vat_rate, taxable_amount, tax_amount, description, "
     "created_at, created_by, created_by_name) VALUES ('v1', 'd', 'output', 19, 100, 19, 'x', 't', 'u', 'U')",
     "VAT adjustments are immutable", "VAT records are immutable"},
    {"customer_returns",
     "INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, reason, "
     "refund_method, register_id, total) VALUES ('r1', 'RET-1', 's', 't', 'u', 'U', 'x', 'cash', 'r', 1)",
     "customer returns are append-only", "customer returns are append-only"},
    {"gl_manual_journals",
     "INSERT INTO gl_manual_journals (id, posting_date, reference, description, created_at, created_by, "
     "created_by_name) VALUES ('g1', 'd', 'r', 'x', 't', 'u', 'U')",
     "posted journals are immutable", "posted journals are immutable"},
};

TEST_P(SchemaScript, AppendOnlyTablesRefuseUpdatesAndDeletesWithTheirText) {
  for (const auto& c : kAppendOnly) {
    SCOPED_TRACE(c.table);
    // batch() rather than execute(), because a case may carry more than one statement.
    conn_->batch(c.insert);
    const std::string text = sqlite() ? c.sqlite_text : c.pg_text;
    // Assigning id to itself breaks no constraint, so only a guard can refuse it. If the guard
    // were absent, the comparison would show "<no error>" against the expected text.
    EXPECT_EQ(first_line(try_exec(std::string("UPDATE ") + c.table + " SET id = id")), text);
    EXPECT_EQ(first_line(try_exec(std::string("DELETE FROM ") + c.table)), text);
  }
}

// The other guards that refuse every update and delete, over a row made of
// the table's required columns alone ('x' for a text, 1 for a number, so a
// line's parent key finds the parent inserted before it).
struct GuardCase {
  const char* table;
  const char* sqlite_text;
  const char* pg_text;
};

// Several tables share one text in PostgreSQL where SQLite names each: fiscal lines, the print log
// and delivery note lines all answer "fiscal records are immutable" there. Tables whose rows need
// a parent rely on the parent list inside the test.
const GuardCase kGuards[] = {
    {"assembly_documents", "assembly documents are immutable", "assembly documents are immutable"},
    {"assembly_document_lines", "assembly documents are immutable", "assembly documents are immutable"},
    {"accounting_period_inventory", "accounting snapshots are immutable", "accounting snapshots are immutable"},
    {"accounting_period_balances", "accounting snapshots are immutable", "accounting snapshots are immutable"},
    {"accounting_period_sources", "accounting sources are immutable", "accounting snapshots are immutable"},
    {"purchase_attachments", "purchase attachments are immutable", "purchase attachments are immutable"},
    {"customer_return_lines", "customer return lines are append-only", "customer returns are append-only"},
    {"customer_exchanges", "customer exchanges are append-only", "customer returns are append-only"},
    {"fiscal_document_lines", "fiscal lines are immutable", "fiscal records are immutable"},
    {"fiscal_document_prints", "fiscal print log is append-only", "fiscal records are immutable"},
    {"delivery_note_lines", "delivery note lines are immutable", "fiscal records are immutable"},
    {"expense_attachments", "expense attachments are immutable", "expense attachments are immutable"},
    {"vat_periods", "filed VAT periods are immutable", "VAT records are immutable"},
    {"vat_period_lines", "filed VAT lines are immutable", "VAT records are immutable"},
    {"gl_manual_journal_lines", "posted journal lines are immutable", "posted journals are immutable"},
    {"closure_registers", "closure_registers is append-only", "closure records are append-only"},
};

// Builds its inserts from the live catalogue instead of fixed SQL, so a new required column is
// filled without touching the test, unless a check limits its values. Such columns go into the
// chosen map, keyed "table.column", with the value written as a complete SQL literal including its
// quotes.
TEST_P(SchemaScript, EveryOtherGuardRefusesUpdatesAndDeletesWithItsText) {
  // The values that the tables' checks hold to.
  const std::map<std::string, std::string> chosen = {
      {"vat_periods.status", "'filed'"},      {"fiscal_documents.kind", "'invoice'"},
      {"fiscal_documents.status", "'issued'"},
      {"closures.state", "'final'"},          {"accounting_periods.state", "'open'"},
      {"expenses.payment_method", "'cash'"},  {"assembly_documents.kind", "'build'"},
      {"accounting_period_inventory.phase", "'opening'"}, {"accounting_period_balances.phase", "'opening'"},
      {"accounting_period_balances.kind", "'customer'"},  {"accounting_period_sources.kind", "'sale'"},
      {"gl_manual_journal_lines.credit", "0"},  {"gl_manual_journal_lines.debit", "1"},
      {"gl_accounts.account_type", "'asset'"},
  };
  // A value of each required column's type.
  const auto required = [&](const std::string& table) {
    // Pairs of column name and SQL literal, in table order, for the columns that an insert cannot
    // leave out.
    std::vector<std::pair<std::string, std::string>> out;
    const auto value_of = [&](const std::string& type) -> std::string {
      std::string t = type;
      // SQLite reports types as the script spells them, such as INTEGER, and PostgreSQL in lower
      // case, so both are compared in lower case. The cast to unsigned char is needed because
      // tolower is undefined for negative values.
      for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // The binary types need their own literal syntax: X'01' in SQLite, and the hex form '\x01'
      // in PostgreSQL. Both give a single byte.
      if (t == "blob") return "X'01'";
      if (t == "bytea") return "'\\x01'";
      // The substring "int" covers INTEGER, integer and bigint alike.
      if (t.find("int") != std::string::npos || t.find("real") != std::string::npos ||
          t.find("double") != std::string::npos || t.find("numeric") != std::string::npos)
        return "1";
      // Reached for PostgreSQL flags, which do not accept the integer 1. A flag declared INTEGER
      // in SQLite has already received 1 above.
      if (t == "boolean") return "TRUE";
      return "'x'";
    };
    if (sqlite()) {
      // notnull is quoted because it is a keyword in SQLite.
      conn_->each("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')", {},
                  [&](const Row& r) {
                    // pk is the column's position in the primary key, or 0 outside it. It is
                    // tested besides notnull because SQLite does not mark a primary key column as
                    // NOT NULL unless it is declared so. A missing default reads as NULL, hence
                    // the empty opt_text.
                    if ((r.i64(2) || r.i64(4)) && !r.opt_text(3)) out.emplace_back(r.text(0), value_of(r.text(1)));
                  });
    } else {
      // PostgreSQL makes primary key columns NOT NULL itself, so is_nullable is enough here.
      conn_->each("SELECT column_name, data_type FROM information_schema.columns WHERE table_schema = 'public' "
                  "AND table_name = $1 AND is_nullable = 'NO' AND column_default IS NULL ORDER BY ordinal_position",
                  {table}, [&](const Row& r) { out.emplace_back(r.text(0), value_of(r.text(1))); });
    }
    return out;
  };
  // Returns the INSERT text without running it. Chosen values first replace the generic ones, then
  // chosen columns that required() did not report are appended.
  const auto insert_row = [&](const std::string& table) {
    auto columns = required(table);
    for (auto& [name, value] : columns)
      if (auto c = chosen.find(table + "." + name); c != chosen.end()) value = c->second;
    // A chosen column that has a default is written too.
    for (const auto& [key, value] : chosen)
      if (key.starts_with(table + ".")) {
        // For table "closures" and key "closures.state", the name starts at 8 + 1 = 9, which gives
        // "state".
        const std::string name = key.substr(table.size() + 1);
        // Columns already filled above are skipped, since PostgreSQL rejects an INSERT that names
        // a column twice.
        if (std::none_of(columns.begin(), columns.end(), [&](const auto& c) { return c.first == name; }))
          columns.emplace_back(name, value);
      }
    // The values are joined as raw SQL, not bound, because they are literals already.
    std::string names, values;
    for (const auto& [name, value] : columns) {
      names += (names.empty() ? "" : ", ") + name;
      values += (values.empty() ? "" : ", ") + value;
    }
    return "INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")";
  };
  // Parents first, their guards untouched: only inserts.
  for (const char* parent : {"products", "registers", "gl_accounts", "gl_manual_journals", "vat_periods", "fiscal_documents", "sales", "delivery_notes",
                             "customer_returns", "closures", "accounting_periods", "purchase_receipts", "expenses",
                             "assembly_recipes", "assembly_recipe_versions", "assembly_documents"})
    EXPECT_EQ(try_exec(insert_row(parent)), "<no error>") << parent;
  for (const auto& c : kGuards) {
    SCOPED_TRACE(c.table);
    // These two received their row in the parent loop; a second insert would repeat the same key
    // values.
    if (std::string_view(c.table) != "assembly_documents" && std::string_view(c.table) != "vat_periods")
      ASSERT_EQ(try_exec(insert_row(c.table)), "<no error>");
    const std::string text = sqlite() ? c.sqlite_text : c.pg_text;
    const std::int64_t rows = count(std::string("SELECT COUNT(*) FROM ") + c.table);
    // The guards need a row to act on: with an empty table, the update and delete could pass
    // without testing anything.
    ASSERT_GT(rows, 0);
    // Not every table here has an id column, so the first required column is used. Each guarded
    // table must therefore have at least one NOT NULL column without a default.
    const std::string column = required(c.table).front().first;
    EXPECT_EQ(first_line(try_exec(std::string("UPDATE ") + c.table + " SET " + column + " = " + column)),
              text);
    EXPECT_EQ(first_line(try_exec(std::string("DELETE FROM ") + c.table)), text);
    // The error text alone does not show that the row survived, so the count is compared with the
    // one taken before.
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + c.table), rows);
  }
}

TEST_P(SchemaScript, PayrollGuardsRefuseOnlyPaidPeriodsAndTheirLines) {
  // The two entries are alike except for their period, so a different outcome can only come from
  // the period's status. The batch also shows that inserting an entry into a paid period is
  // accepted: the guards cover updates and deletes.
  conn_->batch(
      "INSERT INTO employees (id, employee_number, name, employment_start, pay_basis, base_rate, created_at, updated_at) "
      "VALUES ('e1', 'E1', 'Ali', 'd', 'monthly', 100, 't', 't');"
      "INSERT INTO payroll_periods (id, period_number, start_date, end_date, status, created_at) "
      "VALUES ('open', 'PAY-1', 'a', 'b', 'draft', 't'), ('paid', 'PAY-2', 'a', 'b', 'paid', 't');"
      "INSERT INTO payroll_entries (period_id, employee_id, employee_number, employee_name, pay_basis, units, base_rate, "
      "base_pay, net_pay) VALUES ('open', 'e1', 'E1', 'Ali', 'monthly', 1, 100, 100, 100), "
      "('paid', 'e1', 'E1', 'Ali', 'monthly', 1, 100, 100, 100);");
  EXPECT_EQ(first_line(try_exec("UPDATE payroll_entries SET note = 'x' WHERE period_id = 'paid'")),
            "paid payslips are immutable");
  EXPECT_EQ(first_line(try_exec("DELETE FROM payroll_periods WHERE id = 'paid'")), "paid payroll is immutable");
  EXPECT_EQ(try_exec("UPDATE payroll_entries SET note = 'x' WHERE period_id = 'open'"), "<no error>");
  // Entries go before their period, so the period's deletion does not depend on how the key
  // between them treats children.
  EXPECT_EQ(try_exec("DELETE FROM payroll_entries WHERE period_id = 'open'"), "<no error>");
  EXPECT_EQ(try_exec("DELETE FROM payroll_periods WHERE id = 'open'"), "<no error>");
  // The one left is the paid period.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_periods"), 1);
}

TEST_P(SchemaScript, AccountingPeriodsCannotBeDeletedAndFinalOnesCannotChange) {
  conn_->execute(
      "INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, opened_by_name) "
      "VALUES ('p1', 'Jan', '2025-01-01', '2025-01-31', 'open', 't', 'u', 'U')");
  // The period is still open here, so deletion is refused in any state, even though the PostgreSQL
  // text speaks of final periods.
  EXPECT_EQ(first_line(try_exec("DELETE FROM accounting_periods")),
            sqlite() ? "accounting periods are immutable" : "final accounting periods are immutable");
  // Closing is an ordinary update that the guard lets through; from then on even a note cannot
  // change.
  EXPECT_EQ(try_exec("UPDATE accounting_periods SET state = 'final'"), "<no error>");
  EXPECT_EQ(first_line(try_exec("UPDATE accounting_periods SET note = 'x'")), "final accounting periods are immutable");
  // At most one open period.
  conn_->execute(
      "INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, opened_by_name) "
      "VALUES ('p2', 'Feb', '2025-02-01', '2025-02-28', 'open', 't', 'u', 'U')");
  // p1 is final by now, so p2 could be opened. p3 fails because p2 is still open; its id and dates
  // clash with nothing.
  EXPECT_NE(try_exec("INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, "
                     "opened_by_name) VALUES ('p3', 'Mar', '2025-03-01', '2025-03-31', 'open', 't', 'u', 'U')"),
            "<no error>");
}

TEST_P(SchemaScript, AnIssuedInvoiceCanOnlyBeVoidedWithWhoWhenAndWhy) {
  conn_->execute(
      "INSERT INTO fiscal_documents (id, kind, number, status, source_sale_id, customer_name, payment_method, issued_at, "
      "issued_by, issued_by_name, subtotal_ht, tax_total, total_ttc) "
      "VALUES ('f1', 'invoice', 'F-1', 'issued', 's1', 'X', 'cash', 't', 'u', 'U', 10, 1.9, 11.9)");
  const std::string invalid = "invalid fiscal document mutation";
  // A change of amount with the status left alone is refused.
  EXPECT_EQ(first_line(try_exec("UPDATE fiscal_documents SET total_ttc = 12")), invalid);
  // Everything but voided_by is given, and that one gap is enough for a refusal. The accepted
  // update further down differs only by adding it.
  EXPECT_EQ(first_line(try_exec("UPDATE fiscal_documents SET status = 'void', void_reason = 'x', voided_at = 't', "
                                "voided_by_name = 'U'")),
            invalid);
  EXPECT_EQ(first_line(try_exec("DELETE FROM fiscal_documents")),
            sqlite() ? "fiscal documents are immutable" : "fiscal records are immutable");
  EXPECT_EQ(try_exec("UPDATE fiscal_documents SET status = 'void', void_reason = 'x', voided_at = 't', voided_by = 'u', "
                     "voided_by_name = 'U'"),
            "<no error>");
  // Voiding works once: afterwards even the reason is frozen. This has to come after the accepted
  // void, as it tests the state that the void leaves behind.
  EXPECT_EQ(first_line(try_exec("UPDATE fiscal_documents SET void_reason = 'y'")), invalid);
}

TEST_P(SchemaScript, AnIssuedDeliveryNoteCanOnlyBeCancelled) {
  conn_->batch(
      "INSERT INTO sales (id, timestamp) VALUES ('s1', 't');"
      "INSERT INTO delivery_notes (id, number, source_sale_id, customer_name, issued_at, issued_by, issued_by_name) "
      "VALUES ('d1', 'BL-1', 's1', 'X', 't', 'u', 'U');");
  // A note cannot be edited on its own while the delivery note stands.
  EXPECT_EQ(first_line(try_exec("UPDATE delivery_notes SET note = 'x'")), "invalid delivery note mutation");
  EXPECT_EQ(first_line(try_exec("DELETE FROM delivery_notes")),
            sqlite() ? "delivery notes cannot be deleted" : "fiscal records are immutable");
  // The driver is changed in the same statement and is accepted, so the guard tolerates this
  // column beside the cancellation fields.
  EXPECT_EQ(try_exec("UPDATE delivery_notes SET status = 'cancelled', cancelled_at = 't', cancelled_by = 'u', "
                     "cancellation_reason = 'x', driver = 'Sami'"),
            "<no error>");
}

TEST_P(SchemaScript, AFinalBankStatementFreezesItsLinesAndMatches) {
  // The line and the match are inserted while the statement is not yet final; the last update
  // freezes all three, so it must stay at the end of the batch.
  conn_->batch(
      "INSERT INTO bank_statements (id, bank_account_id, start_date, end_date, opening_balance, closing_balance, "
      "file_name, file_sha256, imported_at, imported_by, imported_by_name) "
      "VALUES ('b1', 'bank-main', 'a', 'b', 0, 5, 'f.csv', 'h', 't', 'u', 'U');"
      "INSERT INTO bank_statement_lines (id, statement_id, line_no, transaction_date, reference, description, amount) "
      "VALUES ('l1', 'b1', 1, 'd', 'r', 'x', 5);"
      "INSERT INTO bank_statement_matches (id, statement_line_id, journal_id, amount, created_at, created_by, "
      "created_by_name) VALUES ('m1', 'l1', 'j', 5, 't', 'u', 'U');"
      "UPDATE bank_statements SET status = 'final';");
  const std::string text = "final bank reconciliation is immutable";
  // Unlike the payroll guards, this one also refuses new rows: a line added later would alter a
  // finished reconciliation.
  EXPECT_EQ(first_line(try_exec("INSERT INTO bank_statement_lines (id, statement_id, line_no, transaction_date, "
                                "reference, description, amount) VALUES ('l2', 'b1', 2, 'd', 'r', 'x', 1)")),
            text);
  EXPECT_EQ(first_line(try_exec("UPDATE bank_statement_matches SET amount = 4")), text);
  // The exact text matters here: a mere error could also come from a foreign key, since the line
  // still has a match.
  EXPECT_EQ(first_line(try_exec("DELETE FROM bank_statement_lines")), text);
  EXPECT_EQ(first_line(try_exec("DELETE FROM bank_statements")), text);
}

// Both scripts must give every table the same columns in the same order, so
// that positional inserts and the move from SQLite to PostgreSQL line up; the
// PostgreSQL types follow the readers (no single-precision floats, no
// integer flags).
TEST(SchemaScripts, BothDialectsHaveTheSameColumnsInTheSameOrder) {
  // This test holds one connection per dialect at once, so it does not use the fixture. Its suite
  // is named SchemaScripts because gtest does not allow a plain TEST in the same suite as fixture
  // tests.
  KR_REQUIRE_PG();
  // The directory and the database are declared before the connections, so they are destroyed
  // after them and both connections are closed first.
  test::TempDir dir;
  test::PgDatabase pg;
  auto lite = SqliteConnection::open(dir / "pos.sqlite");
  auto server = PgConnection::connect(pg.url());
  lite->batch(sqlite_schema_script());
  server->batch(postgres_schema_script());

  // Only listed tables are compared. A table absent from both databases would give two equal empty
  // lists here; the catalogue test is what catches that.
  for (std::string_view table : expected::kTables) {
    SCOPED_TRACE(std::string(table));
    std::vector<std::string> lite_cols, pg_cols;
    std::vector<std::string> lite_types, pg_types;
    lite->each("SELECT name, type FROM pragma_table_info(?1) ORDER BY cid", {std::string(table)}, [&](const Row& r) {
      lite_cols.push_back(r.text(0));
      lite_types.push_back(r.text(1));
    });
    // information_schema returns its own domain types; the casts turn them into plain text for the
    // reader.
    server->each("SELECT column_name::text, data_type::text FROM information_schema.columns "
                 "WHERE table_schema = 'public' AND table_name = $1 ORDER BY ordinal_position",
                 {std::string(table)}, [&](const Row& r) {
                   pg_cols.push_back(r.text(0));
                   pg_types.push_back(r.text(1));
                 });
    EXPECT_EQ(lite_cols, pg_cols);
    // Bounded by the shorter list, so a difference in column count is reported by the comparison
    // above and does not lead to a read past the end.
    for (std::size_t i = 0; i < lite_types.size() && i < pg_types.size(); ++i) {
      SCOPED_TRACE(lite_cols[i]);
      const std::string& t = lite_types[i];
      const std::string& p = pg_types[i];
      if (t == "INTEGER") {
        // SQLite has no boolean type, so an INTEGER column may be a number or a flag in
        // PostgreSQL, and the column name in the trace tells which one failed.
        EXPECT_TRUE(p == "bigint" || p == "integer" || p == "boolean") << p;
      } else {
        // REAL must map to double precision and BLOB to bytea; every other SQLite type is expected
        // to be text, so a new type needs a branch of its own.
        EXPECT_EQ(p, t == "REAL" ? "double precision" : t == "BLOB" ? "bytea" : "text");
      }
    }
  }
}

// TEST_P bodies run only once their suite is instantiated, which happens here.
KR_BOTH_DIALECTS(SchemaScript);

}  // namespace
}  // namespace kr::db
