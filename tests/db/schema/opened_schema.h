/*
 * Holds constant lists of names and no logic; the catalogue test copies them into sets and
 * compares these with what the database reports. Tables and indexes have one list for both
 * dialects, while triggers are split by dialect and functions exist for PostgreSQL alone. Some
 * lists hold full names, others hold tables and suffixes that the test joins into names, so a
 * guard present on every posting table is written once. A change to any list also moves the fixed
 * counts in the test.
 */
#pragma once
// What the opening adds around the schema script, so that the catalogue of an
// opened database can be checked against one list: the script's objects
// (expected_schema.h) plus these.
#include <string_view>

namespace kr::test::schema {

// These 27 names and the 73 of the script make the 100 indexes the test counts on both dialects.
// Only names are compared, so a change to an index's columns or uniqueness does not show here. An
// index that exists merely to back a constraint must stay out, because the test's queries skip
// those.
inline constexpr std::string_view kOpeningIndexes[] = {
    "idx_products_family",         "idx_products_brand",           "idx_products_aisle",
    "uq_shifts_open_per_register", "uq_sessions_active_per_register",
    "idx_product_codes_code",      "idx_product_codes_product",    "idx_sales_receipt_code",
    "idx_domain_events_cursor",
    "idx_customer_returns_issued",  "idx_purchase_receipts_day",    "idx_purchase_receipts_undated",
    "idx_purchase_returns_day",     "idx_supplier_payments_day",    "idx_cash_movements_customer_day",
    "idx_stock_adjustments_created", "idx_assembly_documents_created", "idx_customer_returns_source",
    "idx_stock_adjustments_day",    "idx_assembly_documents_day",   "idx_cash_transfers_day",
    "idx_shifts_register_opened",   "idx_sales_credit_client_time", "idx_sales_day_time",
    "idx_sales_credit_account",     "idx_sales_credit_refunded",    "idx_cash_movements_account",
};

// Expected on both dialects, so a table that only one of them creates cannot go here: the test
// adds item_last_sales_raising by hand for SQLite, which is why it expects 122 tables there and
// 121 on PostgreSQL.
inline constexpr std::string_view kOpeningTables[] = {"product_codes", "catalog_link_checks", "domain_events",
                                                      "ledger_sale_months", "ledger_other_months",
                                                      "item_last_sales", "item_last_sales_stale"};

// The tables whose writes forget the books' kept months of records other
// than sales: <table>_forget_other_months_<event> on each (SQLite: insert,
// update, delete, and the same on the sales; PostgreSQL: those and
// truncate, the sales' own triggers doing it there), each with its function
// kr_forget_other_months_<table> on PostgreSQL, and kr_forget_all_other_months.
inline constexpr std::string_view kOtherMonthTables[] = {
    "customer_returns", "customer_return_lines", "purchase_receipts", "purchase_items",  "purchase_invoice_terms",
    "purchase_returns", "expenses",              "supplier_payments", "cash_movements",  "contacts",
    "cash_transfers",   "stock_adjustments",     "assembly_documents", "staff_payments", "payroll_entries",
    "payroll_periods",  "cash_locations",        "shifts",            "closure_registers",
};

// The posting guards, per posting table.
inline constexpr std::string_view kPostingTables[] = {
    "cash_movements",    "expenses", "sales",  "supplier_payments", "purchase_receipts",
    "purchase_returns", "shifts",   "work_sessions",
};

// Full names, 31 of them, for guards that do not follow the table and suffix pattern. A SQLite
// trigger answers to a single event, hence the separate insert, update and delete entries. The
// _sealed_whole guards are spelled out because only four of the eight posting tables have one, and
// those of customer_returns because it is not a posting table. The sales_forget_other_months_
// triggers are not here either: the test builds them itself.
inline constexpr std::string_view kOpeningSqliteTriggers[] = {
    "payroll_paid_line_no_update",
    "payroll_paid_line_no_delete",
    "fiscal_document_stamp_no_update",
    "kr_product_codes_insert",
    "kr_product_codes_update",
    "kr_product_codes_delete",
    "kr_catalog_links_insert",
    "kr_catalog_links_update",
    "kr_catalog_links_brand_update",
    "kr_catalog_links_brand_delete",
    "kr_catalog_links_aisle_update",
    "kr_catalog_links_aisle_delete",
    "customer_returns_in_final_period",
    "customer_returns_into_final_period",
    "customer_returns_respects_day_state",
    "stock_adjustments_in_final_period",
    "stock_adjustments_into_final_period",
    "assembly_documents_in_final_period",
    "assembly_documents_into_final_period",
    "cash_transfers_in_final_period",
    "cash_transfers_into_final_period",
    "work_sessions_sealed_whole",
    "shifts_sealed_whole",
    "cash_movements_sealed_whole",
    "sales_sealed_whole",
    "sales_forget_month_sums_insert",
    "sales_forget_month_sums_update",
    "sales_forget_month_sums_delete",
    "item_last_sales_insert",
    "item_last_sales_update",
    "item_last_sales_delete",
};
// Each suffix starts with its underscore because the test appends it straight to the table name:
// "sales" and "_in_final_period" give sales_in_final_period. Every suffix is expected on every
// posting table, so one more suffix adds eight triggers to the SQLite count. A guard that only
// some of the tables have belongs in kOpeningSqliteTriggers under its full name.
inline constexpr std::string_view kSqlitePostingTriggerSuffixes[] = {"_sealed_by_closure", "_sealed_delete",
                                                                      "_respects_day_state", "_in_final_period",
                                                                      "_into_final_period"};

// Shorter than the SQLite list, 22 names against 31, because one PostgreSQL trigger can answer to
// several events: kr_product_codes stands alone where SQLite needs three. The _truncate entries
// have no SQLite counterpart, as SQLite has no TRUNCATE statement. PostgreSQL lets two tables
// carry triggers of the same name, but the test keeps names without their table, so such a pair
// would count once.
inline constexpr std::string_view kOpeningPostgresTriggers[] = {"payroll_paid_line_immutable", "kr_product_codes",
                                                                "kr_catalog_product_links", "kr_catalog_brand_links",
                                                                "kr_catalog_aisle_links",
                                                                "customer_returns_in_final_period",
                                                                "customer_returns_respects_day_state",
                                                                "stock_adjustments_in_final_period",
                                                                "assembly_documents_in_final_period",
                                                                "cash_transfers_in_final_period",
                                                                "work_sessions_sealed_whole",
                                                                "shifts_sealed_whole",
                                                                "cash_movements_sealed_whole",
                                                                "sales_sealed_whole",
                                                                "sales_forget_month_sums_insert",
                                                                "sales_forget_month_sums_update",
                                                                "sales_forget_month_sums_delete",
                                                                "sales_forget_month_sums_truncate",
                                                                "item_last_sales_insert",
                                                                "item_last_sales_update",
                                                                "item_last_sales_delete",
                                                                "item_last_sales_truncate"};
// Three suffixes against five on SQLite: _sealed_delete and _into_final_period are not expected
// here. With eight posting tables they give 24 triggers, for example expenses_respects_day_state.
inline constexpr std::string_view kPostgresPostingTriggerSuffixes[] = {"_sealed_by_closure", "_respects_day_state",
                                                                       "_in_final_period"};

// Read only when the test runs on PostgreSQL. The query returns every function of the public
// schema by bare name, so a helper that no trigger calls must be listed as well, and overloads of
// one name count once. The guards of customer_returns, stock_adjustments, assembly_documents and
// cash_transfers are written in full because the test builds such names only for the posting
// tables. kr_forget_all_other_months is listed once here, unlike the function each table of
// kOtherMonthTables gets from the test.
inline constexpr std::string_view kOpeningPostgresFunctions[] = {"reject_paid_pay_line_mutation",
                                                                 "kr_seal_stamped_document", "kr_product_codes_of",
                                                                 "kr_product_codes_sync",
                                                                 "kr_catalog_product_links",
                                                                 "kr_catalog_reference_links",
                                                                 "kr_guard_final_period_customer_returns",
                                                                 "kr_guard_day_customer_returns",
                                                                 "kr_guard_final_period_stock_adjustments",
                                                                 "kr_guard_final_period_assembly_documents",
                                                                 "kr_guard_final_period_cash_transfers",
                                                                 "kr_seal_closed_day_work_sessions",
                                                                 "kr_seal_closed_day_shifts",
                                                                 "kr_seal_closed_day_cash_movements",
                                                                 "kr_seal_closed_day_sales",
                                                                 "kr_sales_forget_inserted_months",
                                                                 "kr_sales_forget_updated_months",
                                                                 "kr_sales_forget_deleted_months",
                                                                 "kr_sales_forget_all_months",
                                                                 "kr_forget_all_other_months",
                                                                 "kr_sold_names",
                                                                 "kr_item_last_sales_inserted",
                                                                 "kr_item_last_sales_updated",
                                                                 "kr_item_last_sales_deleted",
                                                                 "kr_item_last_sales_truncated"};
// Plus kr_guard_day_<table> and kr_guard_final_period_<table> for each
// posting table.

}  // namespace kr::test::schema
