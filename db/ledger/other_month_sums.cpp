#include "db/ledger/other_month_sums.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "db/ledger/book_sources.h"
#include "db/ledger/general_ledger.h"
#include "db/util/timestamp_text.h"

namespace kr::ledger {

namespace {

// What a write to one table can change, as the months it touches: `months`
// selects them from the written rows, `{rows}` standing for the row before
// or after the write (a one-row table of `columns` on SQLite, a row of NEW or
// OLD on PostgreSQL). `when` (on the row `{r}` as NEW. or OLD.) keeps the
// triggers off the writes that cannot matter; an update fires when `changed`
// (on NEW. and OLD.) holds, or always without it.
struct Source {
  std::string_view table;
  std::vector<std::string_view> columns;
  std::string_view months;
  std::string_view when = {};
  std::string_view changed = {};
};

// A delivery's day, and the months of the returns that take its terms.
constexpr std::string_view kReceiptMonth = "substr(COALESCE(NULLIF(p.document_date, ''), p.created_at), 1, 7)";

const std::vector<Source>& sources() {
  static const std::vector<Source> list = {
      {"customer_returns", {"issued_at"}, "SELECT substr(r.issued_at, 1, 7) FROM {rows}"},
      {"customer_return_lines", {"return_id"},
       "SELECT substr(d.issued_at, 1, 7) FROM {rows} JOIN customer_returns d ON d.id = r.return_id"},
      {"purchase_receipts", {"id", "document_date", "created_at"},
       "SELECT substr(COALESCE(NULLIF(r.document_date, ''), r.created_at), 1, 7) FROM {rows} UNION "
       "SELECT substr(COALESCE(NULLIF(x.document_date, ''), x.created_at), 1, 7) FROM {rows} JOIN purchase_returns x "
       "ON x.source_purchase_id = r.id"},
      {"purchase_items", {"purchase_id"},
       "SELECT substr(COALESCE(NULLIF(p.document_date, ''), p.created_at), 1, 7) FROM {rows} JOIN purchase_receipts p "
       "ON p.id = r.purchase_id"},
      {"purchase_invoice_terms", {"purchase_id"},
       "SELECT substr(COALESCE(NULLIF(p.document_date, ''), p.created_at), 1, 7) FROM {rows} JOIN purchase_receipts p "
       "ON p.id = r.purchase_id UNION SELECT substr(COALESCE(NULLIF(x.document_date, ''), x.created_at), 1, 7) FROM "
       "{rows} JOIN purchase_returns x ON x.source_purchase_id = r.purchase_id"},
      {"purchase_returns", {"document_date", "created_at"},
       "SELECT substr(COALESCE(NULLIF(r.document_date, ''), r.created_at), 1, 7) FROM {rows}"},
      {"expenses", {"business_date"}, "SELECT substr(r.business_date, 1, 7) FROM {rows}"},
      {"supplier_payments", {"business_date", "timestamp"},
       "SELECT substr(COALESCE(r.business_date, r.timestamp), 1, 7) FROM {rows}"},
      // Every cash sale writes a movement: only the customers' kinds matter.
      {"cash_movements", {"business_date", "timestamp"},
       "SELECT substr(COALESCE(r.business_date, r.timestamp), 1, 7) FROM {rows}", "{r}type IN ('add', 'remove')"},
      // A contact's balance moves with every sale on account: only who it is matters.
      {"contacts", {"id"},
       "SELECT substr(COALESCE(m.business_date, m.timestamp), 1, 7) FROM {rows} JOIN cash_movements m ON "
       "m.source_id = r.id WHERE m.type IN ('add', 'remove')",
       {}, "NEW.id IS DISTINCT FROM OLD.id OR NEW.type IS DISTINCT FROM OLD.type"},
      // Back-office writes by the local day they were made on (final_period_guards.h).
      {"cash_transfers", {"business_date", "occurred_at"},
       "SELECT substr(COALESCE(r.business_date, r.occurred_at), 1, 7) FROM {rows}"},
      {"stock_adjustments", {"business_date", "created_at"},
       "SELECT substr(COALESCE(r.business_date, r.created_at), 1, 7) FROM {rows}"},
      {"assembly_documents", {"business_date", "created_at"},
       "SELECT substr(COALESCE(r.business_date, r.created_at), 1, 7) FROM {rows}"},
      // Which expenses a safe paid.
      {"staff_payments", {"expense_id", "reversal_expense_id"},
       "SELECT substr(e.business_date, 1, 7) FROM {rows} JOIN expenses e ON e.id IN (r.expense_id, "
       "r.reversal_expense_id)"},
      {"payroll_entries", {"expense_id"},
       "SELECT substr(e.business_date, 1, 7) FROM {rows} JOIN expenses e ON e.id = r.expense_id"},
      {"payroll_periods", {"id"},
       "SELECT substr(e.business_date, 1, 7) FROM {rows} JOIN payroll_entries n ON n.period_id = r.id JOIN "
       "expenses e ON e.id = n.expense_id",
       {}, "NEW.id IS DISTINCT FROM OLD.id OR NEW.payment_location_id IS DISTINCT FROM OLD.payment_location_id"},
      // A day's float is booked against what its drawer was left with: a
      // shift, or the closure that sealed its day, touches its own month and
      // the months of the floats after it.
      {"shifts", {"business_date", "opened_at"},
       "SELECT m.month FROM ledger_other_months m, {rows} WHERE m.month >= "
       "substr(COALESCE(NULLIF(r.business_date, ''), r.opened_at), 1, 7)",
       {},
       "NEW.opening_float IS DISTINCT FROM OLD.opening_float OR NEW.closing_balance IS DISTINCT FROM "
       "OLD.closing_balance OR NEW.business_date IS DISTINCT FROM OLD.business_date OR NEW.register_id IS DISTINCT "
       "FROM OLD.register_id OR NEW.opened_at IS DISTINCT FROM OLD.opened_at"},
      {"closure_registers", {"closure_id"},
       "SELECT m.month FROM ledger_other_months m, {rows} JOIN closures k ON k.id = r.closure_id WHERE m.month >= "
       "substr(k.business_date, 1, 7)"},
      // A place's kind decides both transfers and what the safe paid: all months.
      {"cash_locations", {"id"}, "SELECT month FROM ledger_other_months", {},
       "NEW.id IS DISTINCT FROM OLD.id OR NEW.kind IS DISTINCT FROM OLD.kind"},
  };
  return list;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The months of the row `side` ("NEW" or "OLD") as a one-row table.
std::string months_of_row(const Source& s, std::string_view side) {
  std::string row = "(SELECT ";
  for (std::size_t i = 0; i < s.columns.size(); ++i)
    row += fmt::format("{}{}.{} AS {}", i ? ", " : "", side, s.columns[i], s.columns[i]);
  row += ") r";
  return replace_all(std::string(s.months), "{rows}", row);
}

std::string forget(const Source& s, std::string_view side) {
  return "DELETE FROM ledger_other_months WHERE month IN (" + months_of_row(s, side) + ");";
}

std::string condition(std::string_view when, std::string_view side) {
  return replace_all(std::string(when), "{r}", std::string(side) + ".");
}

std::string sqlite_script() {
  std::string out =
      "CREATE TABLE IF NOT EXISTS ledger_other_months (month TEXT PRIMARY KEY, recipe INTEGER NOT NULL, token TEXT, "
      "sums TEXT);"
      // The sale a customer returns gives the return's VAT and cost.
      "CREATE INDEX IF NOT EXISTS idx_customer_returns_source ON customer_returns(source_sale_id);";
  const auto trigger = [&](const Source& s, std::string_view event, std::string_view when, std::string body) {
    const std::string name = fmt::format("{}_forget_other_months_{}", s.table, event);
    out += fmt::format("DROP TRIGGER IF EXISTS {0}; CREATE TRIGGER {0} AFTER {1} ON {2} FOR EACH ROW {3} BEGIN {4} END;",
                       name, event, s.table, when.empty() ? "" : "WHEN " + std::string(when), body);
  };
  for (const auto& s : sources()) {
    const std::string on_new = s.when.empty() ? "" : condition(s.when, "NEW");
    const std::string on_old = s.when.empty() ? "" : condition(s.when, "OLD");
    trigger(s, "insert", on_new, forget(s, "NEW"));
    std::string changed = s.changed.empty() ? "" : replace_all(std::string(s.changed), "IS DISTINCT FROM", "IS NOT");
    if (!s.when.empty()) changed = changed.empty() ? on_new + " OR " + on_old : "(" + changed + ") AND (" + on_new + " OR " + on_old + ")";
    trigger(s, "update", changed, forget(s, "OLD") + " " + forget(s, "NEW"));
    trigger(s, "delete", on_old, forget(s, "OLD"));
  }
  // The sales: a return's journal takes the lines of the sale it returns.
  const Source sales{"sales", {"id"},
                     "SELECT substr(d.issued_at, 1, 7) FROM {rows} JOIN customer_returns d ON d.source_sale_id = r.id"};
  trigger(sales, "insert", "", forget(sales, "NEW"));
  trigger(sales, "update", "NEW.id IS NOT OLD.id OR NEW.items_json IS NOT OLD.items_json",
          forget(sales, "OLD") + " " + forget(sales, "NEW"));
  trigger(sales, "delete", "", forget(sales, "OLD"));
  return out;
}

std::string pg_function(const Source& s) {
  return fmt::format(R"sql(
CREATE OR REPLACE FUNCTION kr_forget_other_months_{0}() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  IF TG_OP <> 'INSERT' THEN {1} END IF;
  IF TG_OP <> 'DELETE' THEN {2} END IF;
  RETURN NULL;
END
$kr$;)sql",
                     s.table, forget(s, "OLD"), forget(s, "NEW"));
}

// The triggers, each made once and then left as it is (see
// sale_month_sums.cpp): a trigger made at every opening would take a lock
// on the tills' tables each time.
struct PgTrigger {
  std::string table, name, create;
};
std::vector<PgTrigger> pg_triggers() {
  std::vector<PgTrigger> out;
  for (const auto& s : sources()) {
    const std::string table(s.table);
    const auto add = [&](std::string_view event, std::string when) {
      std::string name = fmt::format("{}_forget_other_months_{}", table, event);
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      out.push_back({table, name,
                     fmt::format("CREATE TRIGGER {} AFTER {} ON {} FOR EACH ROW {}EXECUTE FUNCTION "
                                 "kr_forget_other_months_{}()",
                                 name, event, table, when.empty() ? "" : "WHEN (" + when + ") ", table)});
    };
    const std::string on_new = s.when.empty() ? "" : condition(s.when, "NEW");
    const std::string on_old = s.when.empty() ? "" : condition(s.when, "OLD");
    add("INSERT", on_new);
    std::string changed(s.changed);
    if (!s.when.empty()) changed = changed.empty() ? on_new + " OR " + on_old : "(" + changed + ") AND (" + on_new + " OR " + on_old + ")";
    add("UPDATE", changed);
    add("DELETE", on_old);
    const std::string name = table + "_forget_other_months_truncate";
    out.push_back({table, name,
                   fmt::format("CREATE TRIGGER {} AFTER TRUNCATE ON {} FOR EACH STATEMENT EXECUTE FUNCTION "
                               "kr_forget_all_other_months()",
                               name, table)});
  }
  return out;
}

void install_pg(db::Connection& c) {
  std::string functions =
      "CREATE TABLE IF NOT EXISTS ledger_other_months (month TEXT PRIMARY KEY, recipe BIGINT NOT NULL, token TEXT, "
      "sums TEXT);"
      "CREATE INDEX IF NOT EXISTS idx_customer_returns_source ON customer_returns(source_sale_id);"
      "CREATE OR REPLACE FUNCTION kr_forget_all_other_months() RETURNS trigger LANGUAGE plpgsql AS $kr$ BEGIN "
      "DELETE FROM ledger_other_months; RETURN NULL; END $kr$;";
  for (const auto& s : sources()) functions += pg_function(s);
  c.batch(functions);
  // 'A': fires always, also while a merge copies rows in as a replica.
  std::set<std::string> present, always;
  c.each("SELECT tgname, tgenabled::text FROM pg_trigger WHERE NOT tgisinternal AND tgname LIKE "
         "'%\\_forget\\_other\\_months\\_%'",
         {}, [&](const db::Row& r) {
           present.insert(r.text(0));
           if (r.text(1) == "A") always.insert(r.text(0));
         });
  std::string ddl;
  for (const auto& t : pg_triggers()) {
    if (!present.contains(t.name)) ddl += t.create + ";";
    if (!always.contains(t.name)) ddl += "ALTER TABLE " + t.table + " ENABLE ALWAYS TRIGGER " + t.name + ";";
  }
  if (!ddl.empty()) c.batch(ddl);
}

const MonthSumsTable kOtherMonths{"ledger_other_months",
                                  kOtherJournalRecipe,
                                  {"customer_returns", "customer_return_lines", "purchase_receipts", "purchase_items",
                                   "purchase_invoice_terms", "purchase_returns", "expenses", "supplier_payments",
                                   "cash_movements", "contacts", "cash_transfers", "stock_adjustments",
                                   "assembly_documents", "staff_payments", "payroll_entries", "payroll_periods",
                                   "cash_locations", "shifts", "closure_registers", "sales"}};

// The first day text any of these records is dated by, from the origin on,
// each read as the first step into its own index.
std::optional<std::string> first_day(db::Connection& c) {
  static constexpr std::string_view kFirst[] = {
      "SELECT issued_at FROM customer_returns WHERE issued_at >= {p1} ORDER BY issued_at LIMIT 1",
      "SELECT COALESCE(NULLIF(document_date, ''), created_at) FROM purchase_receipts WHERE COALESCE(NULLIF("
      "document_date, ''), created_at) >= {p1} ORDER BY COALESCE(NULLIF(document_date, ''), created_at) LIMIT 1",
      "SELECT COALESCE(NULLIF(document_date, ''), created_at) FROM purchase_returns WHERE COALESCE(NULLIF("
      "document_date, ''), created_at) >= {p1} ORDER BY COALESCE(NULLIF(document_date, ''), created_at) LIMIT 1",
      "SELECT business_date FROM expenses WHERE business_date >= {p1} ORDER BY business_date LIMIT 1",
      "SELECT COALESCE(business_date, timestamp) FROM supplier_payments WHERE COALESCE(business_date, timestamp) >= "
      "{p1} ORDER BY COALESCE(business_date, timestamp) LIMIT 1",
      "SELECT COALESCE(business_date, timestamp) FROM cash_movements WHERE type IN ('add', 'remove') AND "
      "COALESCE(business_date, timestamp) >= {p1} ORDER BY COALESCE(business_date, timestamp) LIMIT 1",
      "SELECT COALESCE(business_date, occurred_at) FROM cash_transfers WHERE COALESCE(business_date, occurred_at) >= "
      "{p1} ORDER BY COALESCE(business_date, occurred_at) LIMIT 1",
      "SELECT COALESCE(business_date, created_at) FROM stock_adjustments WHERE COALESCE(business_date, created_at) >= "
      "{p1} ORDER BY COALESCE(business_date, created_at) LIMIT 1",
      "SELECT COALESCE(business_date, created_at) FROM assembly_documents WHERE COALESCE(business_date, created_at) >= "
      "{p1} ORDER BY COALESCE(business_date, created_at) LIMIT 1",
      "SELECT COALESCE(NULLIF(business_date, ''), opened_at) FROM shifts WHERE COALESCE(NULLIF(business_date, ''), "
      "opened_at) >= {p1} ORDER BY COALESCE(NULLIF(business_date, ''), opened_at) LIMIT 1",
      "SELECT business_date FROM closures WHERE business_date >= {p1} ORDER BY business_date LIMIT 1",
  };
  std::optional<std::string> first;
  for (const auto sql : kFirst) {
    const auto day = c.optional(c.render(sql), {std::string(kLedgerOrigin)}, [](const db::Row& r) { return r.text(0); });
    if (day && (!first || *day < *first)) first = day;
  }
  return first;
}

std::vector<std::string> other_history_months(db::Connection& c, std::string_view before_month) {
  if (!is_month_text(before_month)) return {};
  return months_from(first_day(c), before_month);
}

// The months of the deliveries dated by a count of seconds: their stored
// text says nothing of the month a write to them touches.
std::set<std::string> undated_purchase_months(db::Connection& c) {
  std::set<std::string> out;
  c.each("SELECT created_at FROM purchase_receipts WHERE (document_date IS NULL OR document_date = '') AND "
         "substr(created_at, 5, 1) <> '-'",
         {}, [&](const db::Row& r) { out.insert(parse_timestamp_text(r.text(0)).substr(0, 7)); });
  return out;
}

}  // namespace

void install_other_month_sums(db::Connection& c) {
  if (c.is_sqlite()) {
    c.batch(sqlite_script());
  } else {
    install_pg(c);
  }
}

bool other_month_sums_follow(std::string_view table) {
  return std::find(kOtherMonths.written.begin(), kOtherMonths.written.end(), table) != kOtherMonths.written.end();
}

KeptMonths kept_other_months(db::Connection& c, std::string_view before_month) {
  return read_kept_months(c, kOtherMonths, before_month);
}

MonthPlan plan_other_reading(db::Connection& c, const KeptMonths& kept, std::string_view boundary,
                             std::vector<TimestampWindow> wanted) {
  return plan_month_reading(other_history_months(c, boundary), kept, boundary, std::move(wanted));
}

void keep_other_months(db::DbState& db, std::string_view before_month) {
  std::optional<std::set<std::string>> undated;
  keep_months(
      db, kOtherMonths, before_month,
      [](db::Connection& c, const std::string& cap) { return other_history_months(c, cap); },
      [&](db::Connection& c, const std::string& m) -> std::optional<std::string> {
        if (!undated) undated = undated_purchase_months(c);
        if (undated->contains(m)) return std::nullopt;
        return month_sums_of(
            m, [&](FunctionRef<void(LedgerJournal&&)> take) { each_other_journal(c, {m, month_end(m)}, take); });
      });
}

}  // namespace kr::ledger
