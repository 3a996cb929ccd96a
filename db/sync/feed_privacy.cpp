#include "db/sync/feed_privacy.h"

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "db/frame/sqlite_connection.h"
#include "db/staff/payroll_expense.h"
#include "db/sync/change_journal.h"
#include "db/sync/secret_list.h"
#include "db/util/sql_quote.h"

namespace kr::db {

namespace {

using nlohmann::json;

// Emptied in a snapshot besides the staff private tables. The journal's
// other private tables keep their rows there: the migration markers and the
// derived product codes are the copy's own, the attachments the screens'.
constexpr std::string_view kDeviceStateTables[] = {
    "phone_devices",     "phone_device_people", "sync_changes", "sync_compacted", "sync_identity",
    "register_sessions", "register_session_transfer_locks",     "print_jobs",
    "domain_events",     "write_requests",
    // The kept sums of the journals besides the sales' count the pay the
    // safe and the drawer paid: a phone derives its own from what it holds.
    "ledger_other_months"};

// The label a drawer movement of a pay expense starts with (see
// expense_label): "Dépense · " + the category.
const std::string& pay_movement_label() {
  static const std::string label = "Dépense · " + std::string(staff::kPayrollExpenseCategory);
  return label;
}

bool holds_sealed(const json& v) {
  if (v.is_string()) return is_sealed_value(v.get_ref<const std::string&>());
  if (v.is_array() || v.is_object()) {
    for (const auto& item : v) {
      if (holds_sealed(item)) return true;
    }
  }
  return false;
}

std::string_view text_of(const json& row, const char* name) {
  const auto it = row.find(name);
  return it != row.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view();
}

bool names_pay_expense(std::string_view text) {
  return text.find(staff::kStaffPaymentExpensePrefix) != std::string_view::npos ||
         text.find(staff::kPayMonthExpensePrefix) != std::string_view::npos;
}

// An expense payroll wrote, or the reversal of one (which keeps its category).
bool pay_expense_row(const json& row) {
  return text_of(row, "category") == staff::kPayrollExpenseCategory || staff::payroll_expense_id(text_of(row, "id")) ||
         staff::payroll_expense_id(text_of(row, "reversal_of"));
}

// A final period's copy of a pay expense among the period's expenses: it
// keeps the expense's id as its source and its category as its label.
bool pay_period_source_row(const json& row) {
  return text_of(row, "kind") == "expense" && (text_of(row, "label") == staff::kPayrollExpenseCategory ||
                                               staff::payroll_expense_id(text_of(row, "source_id")));
}

// The ledger names an expense's journal after it; a bank line matched to a
// pay expense's journal (pay sent from the bank) carries the employee's id
// and the amount paid.
constexpr std::string_view kExpenseJournalPrefix = "gl-expense-";

bool pay_bank_match_row(const json& row) {
  const std::string_view journal = text_of(row, "journal_id");
  return journal.starts_with(kExpenseJournalPrefix) &&
         staff::payroll_expense_id(journal.substr(kExpenseJournalPrefix.size()));
}

// The drawer movement of a pay expense, or of its reversal (whose note
// names the expense it cancels).
bool pay_movement_row(const json& row) {
  return pay_cash_movement(text_of(row, "id"), text_of(row, "source_id"), text_of(row, "note"));
}

// The same two rules in SQL, for a snapshot file. A prefix is matched by
// GLOB, which reads the column where it lies (a substr comparison makes a new
// text of every row, and a copy of years holds a drawer movement per sale);
// the prefix's own wildcard characters are matched as themselves.
std::string starts_sql(std::string_view column, std::string_view prefix) {
  std::string pattern;
  for (const char ch : prefix) {
    if (ch == '*' || ch == '?' || ch == '[') pattern += '[' + std::string(1, ch) + ']';
    else pattern += ch;
  }
  return std::string(column) + " GLOB " + sql_quote_literal(pattern + "*");
}
std::string pay_id_sql(std::string_view column) {
  return starts_sql(column, staff::kStaffPaymentExpensePrefix) + " OR " +
         starts_sql(column, staff::kPayMonthExpensePrefix);
}
std::string pay_expense_sql() {
  return "category = " + sql_quote_literal(staff::kPayrollExpenseCategory) + " OR " + pay_id_sql("id") + " OR " +
         pay_id_sql("reversal_of");
}
std::string pay_period_source_sql() {
  return "kind = 'expense' AND (label = " + sql_quote_literal(staff::kPayrollExpenseCategory) + " OR " +
         pay_id_sql("source_id") + ")";
}
std::string pay_bank_match_sql() {
  return starts_sql("journal_id", std::string(kExpenseJournalPrefix) + std::string(staff::kStaffPaymentExpensePrefix)) +
         " OR " +
         starts_sql("journal_id", std::string(kExpenseJournalPrefix) + std::string(staff::kPayMonthExpensePrefix));
}
std::string pay_movement_sql() {
  return pay_id_sql("source_id") + " OR " + starts_sql("id", "cash-" + std::string(staff::kStaffPaymentExpensePrefix)) +
         " OR " + starts_sql("id", "cash-" + std::string(staff::kPayMonthExpensePrefix)) + " OR " +
         starts_sql("note", pay_movement_label()) + " OR instr(note, " +
         sql_quote_literal(staff::kStaffPaymentExpensePrefix) + ") > 0 OR instr(note, " +
         sql_quote_literal(staff::kPayMonthExpensePrefix) + ") > 0";
}

bool has_table(Connection& c, std::string_view schema, std::string_view name) {
  return c.exists("SELECT 1 FROM " + quote_sql_identifier(schema) + ".sqlite_master WHERE type = 'table' AND name = ?1",
                  {std::string(name)});
}

std::vector<std::string> column_names(Connection& c, std::string_view schema, std::string_view table) {
  return c.list("PRAGMA " + quote_sql_identifier(schema) + ".table_info(" + quote_sql_identifier(table) + ")", {},
                [](const Row& r) { return r.text(1); });
}

}  // namespace

bool pay_cash_movement(std::string_view id, std::string_view source_id, std::string_view note) {
  return staff::payroll_expense_id(source_id) || (id.starts_with("cash-") && staff::payroll_expense_id(id.substr(5))) ||
         note.starts_with(pay_movement_label()) || names_pay_expense(note);
}

std::span<const BlankedColumn> private_columns_of(std::string_view table) {
  if (table == "employees") return kEmployeePrivateColumns;
  if (table == "attendance_entries") return kAttendancePrivateColumns;
  if (table == "attendance_corrections") return kAttendanceCorrectionPrivateColumns;
  return {};
}

bool feed_table_withheld(std::string_view table) {
  return !is_journaled_table(table) ||
         std::find(kStaffPrivateTables.begin(), kStaffPrivateTables.end(), table) != kStaffPrivateTables.end();
}

bool snapshot_table_emptied(std::string_view table) {
  return std::find(kStaffPrivateTables.begin(), kStaffPrivateTables.end(), table) != kStaffPrivateTables.end() ||
         std::find(std::begin(kDeviceStateTables), std::end(kDeviceStateTables), table) != std::end(kDeviceStateTables);
}

bool secret_setting(std::string_view key, std::string_view value_json) {
  if (is_secret_setting_key(key)) return true;
  const auto v = json::parse(value_json, nullptr, false);
  if (v.is_discarded()) {
    // Not JSON: judged by the text itself.
    return value_json.find("dpapi-machine:") != std::string_view::npos ||
           value_json.find("aes256-gcm:") != std::string_view::npos;
  }
  return holds_sealed(v);
}

bool feed_row_filter(std::string_view table, json& row) {
  if (table == "users") {
    const auto id = row.find("id");
    row["passkey_hash"] = "";
    row["passkey_lookup"] = id != row.end() && id->is_string() ? "linked-" + id->get<std::string>() : "linked-";
    row["badge_code"] = nullptr;
    row["badge_lookup"] = nullptr;
    // Keyed digests of a kept session and of the signing secret: a phone
    // issues its own sessions under its own secret.
    for (const char* keyed : {"kept_session", "lookup_key"})
      if (row.contains(keyed)) row[keyed] = nullptr;
    return true;
  }
  if (const auto blanked = private_columns_of(table); !blanked.empty()) {
    for (const auto& col : blanked) {
      const std::string name(col.name);
      if (row.contains(name)) row[name] = col.null ? json(nullptr) : col.number ? json(0) : json("");
    }
    return true;
  }
  if (table == "expenses") return !pay_expense_row(row);
  if (table == "accounting_period_sources") return !pay_period_source_row(row);
  if (table == "cash_movements") return !pay_movement_row(row);
  if (table == "bank_statement_matches") return !pay_bank_match_row(row);
  if (table == "app_settings") {
    return !secret_setting(text_of(row, "key"), text_of(row, "value_json"));
  }
  return true;
}

namespace {

// The staff events the feed keeps back: these actions, and those starting
// with these prefixes (pay, advances, salaries).
constexpr std::string_view kHiddenStaffActions[] = {"remark-added", "remark-deleted", "absence-approved",
                                                    "pay-amount-decided"};
constexpr std::string_view kHiddenStaffPrefixes[] = {"payroll-", "advance-", "salary-"};

}  // namespace

bool feed_event_shown(std::string_view domain, std::string_view action) {
  if (domain != "staff") return true;
  if (std::find(std::begin(kHiddenStaffActions), std::end(kHiddenStaffActions), action) !=
      std::end(kHiddenStaffActions))
    return false;
  return std::none_of(std::begin(kHiddenStaffPrefixes), std::end(kHiddenStaffPrefixes),
                      [&](std::string_view prefix) { return action.starts_with(prefix); });
}

std::int64_t newest_shown_event_cursor(Connection& c) {
  // feed_event_shown's rule in SQL, newest first: the read stops at the first
  // event shown, however long the journal. The lists are this file's own
  // constants, never a caller's text.
  static const std::string kSql = [] {
    std::string hidden;
    for (std::string_view action : kHiddenStaffActions) hidden += (hidden.empty() ? "'" : ", '") + std::string(action) + "'";
    std::string sql = "SELECT cursor FROM domain_events WHERE domain <> 'staff' OR NOT (action IN (" + hidden + ")";
    for (std::string_view prefix : kHiddenStaffPrefixes)
      sql += " OR substr(action, 1, " + std::to_string(prefix.size()) + ") = '" + std::string(prefix) + "'";
    return sql + ") ORDER BY cursor DESC LIMIT 1";
  }();
  return c.optional(kSql, {}, [](const Row& r) { return r.i64(0); }).value_or(0);
}

void snapshot_strip_private_rows(SqliteConnection& c, std::string_view schema) {
  const std::string in = quote_sql_identifier(schema) + ".";
  std::string script;
  for (std::string_view t : kStaffPrivateTables) {
    if (has_table(c, schema, t)) script += "DELETE FROM " + in + quote_sql_identifier(t) + ";";
  }
  for (std::string_view t : kDeviceStateTables) {
    if (has_table(c, schema, t)) script += "DELETE FROM " + in + quote_sql_identifier(t) + ";";
  }
  if (has_table(c, schema, "users")) {
    std::string keyed;
    const auto cols = column_names(c, schema, "users");
    for (std::string_view col : {"kept_session", "lookup_key"})
      if (std::find(cols.begin(), cols.end(), col) != cols.end()) keyed += ", " + std::string(col) + " = NULL";
    script += "UPDATE " + in +
        "users SET passkey_hash = '', passkey_lookup = 'linked-' || id, badge_code = NULL, badge_lookup = "
        "NULL" + keyed + ";";
  }
  for (std::string_view table : {"employees", "attendance_entries", "attendance_corrections"}) {
    if (!has_table(c, schema, table)) continue;
    const auto cols = column_names(c, schema, table);
    std::string sets;
    for (const auto& col : private_columns_of(table)) {
      if (std::find(cols.begin(), cols.end(), col.name) == cols.end()) continue;
      if (!sets.empty()) sets += ", ";
      sets += quote_sql_identifier(col.name) + (col.null ? " = NULL" : col.number ? " = 0" : " = ''");
    }
    if (!sets.empty()) script += "UPDATE " + in + quote_sql_identifier(table) + " SET " + sets + ";";
  }
  if (has_table(c, schema, "expenses")) {
    if (has_table(c, schema, "expense_attachments"))
      script += "DELETE FROM " + in + "expense_attachments WHERE expense_id IN (SELECT id FROM " + in + "expenses WHERE " +
                pay_expense_sql() + ");";
    script += "DELETE FROM " + in + "expenses WHERE " + pay_expense_sql() + ";";
  }
  if (has_table(c, schema, "accounting_period_sources"))
    script += "DELETE FROM " + in + "accounting_period_sources WHERE " + pay_period_source_sql() + ";";
  if (has_table(c, schema, "cash_movements")) script += "DELETE FROM " + in + "cash_movements WHERE " + pay_movement_sql() + ";";
  if (has_table(c, schema, "bank_statement_matches"))
    script += "DELETE FROM " + in + "bank_statement_matches WHERE " + pay_bank_match_sql() + ";";
  if (!script.empty()) c.batch(script);
  if (has_table(c, schema, "app_settings")) {
    std::vector<std::string> secret;
    c.each("SELECT key, value_json FROM " + in + "app_settings", {}, [&](const Row& r) {
      std::string key = r.opt_text(0).value_or("");
      if (secret_setting(key, r.opt_text(1).value_or(""))) secret.push_back(std::move(key));
    });
    for (const auto& key : secret) c.execute("DELETE FROM " + in + "app_settings WHERE key = ?1", {key});
  }
}

void snapshot_strip_private(SqliteConnection& c) {
  // Secrets are overwritten where they lay, and the strip's own journal stays
  // in memory: no copy of them reaches the disk. Key checks are off (they
  // cannot change inside a transaction): a pay month goes with its lines, an
  // expense with the movement and attachments that name it. Triggers do not
  // fire on this connection while rows go (a paid pay line or a posted day
  // refuses deletes by trigger): they stay in the file as they are, without
  // being dropped and made again, and only the journal's are taken out.
  c.batch("PRAGMA secure_delete = ON; PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; "
          "PRAGMA foreign_keys = OFF;");
  const auto triggers = [&](int on) {
    int now = -1;
    if (sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, on, &now) != SQLITE_OK || now != on)
      fail("the snapshot's triggers could not be " + std::string(on ? "restored" : "set aside"));
  };
  // The connection reads the schema again before its next statement.
  const auto restore = [&] {
    c.batch("PRAGMA writable_schema = RESET; PRAGMA foreign_keys = ON");
    triggers(1);
  };
  triggers(0);
  try {
    c.batch("BEGIN");
    snapshot_strip_private_rows(c, "main");
    // The journal's triggers leave the schema as one row each, as a copy
    // made without them enters its triggers: a DROP TRIGGER per table passes
    // over the whole schema each time. A trigger holds no page of its own.
    c.batch("PRAGMA writable_schema = ON; "
            "DELETE FROM main.sqlite_master WHERE type = 'trigger' AND name GLOB 'kr_sync1_*'; "
            "PRAGMA writable_schema = OFF");
    c.batch("COMMIT");
  } catch (...) {
    c.rollback();
    restore();
    throw;
  }
  restore();
}

}  // namespace kr::db
