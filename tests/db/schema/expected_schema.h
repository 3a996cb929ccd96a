#pragma once
// The objects the two schema scripts must create, in one list for both
// dialects, so a table, index or guard added to one script and forgotten in
// the other fails the catalogue test. Objects that the opening step adds
// around the script (added columns' index, repair indexes, posting guards,
// the paid-pay-line guard, the stamp-duty guard) are not listed here.
#include <string_view>

namespace kr::test::schema {

inline constexpr std::string_view kTables[] = {
    // Database core: settings, one-time steps, the store profile, the keys of
    // writes sent again
    "app_settings", "schema_migrations", "store_profile", "write_requests",
    // Staff accounts
    "users",
    // Catalogue: families, brands and aisles, products and their journals
    "product_families", "catalog_brands", "catalog_aisles",
    "catalog_reference_history", "products", "price_changes",
    "archived_products", "purchase_product_variants", "weighted_product_config",
    "product_pack_variants",
    // Contacts and price lists
    "contacts", "price_lists", "price_list_items",
    "contact_price_lists", "price_list_versions",
    // Registers, their till sessions and the removed-lines journal
    "registers", "register_sessions", "register_session_transfer_locks",
    "removed_lines",
    // Sales, customer credit, returns and exchanges
    "sales", "customer_credit_terms", "customer_return_sequences",
    "customer_returns", "refund_attempts", "customer_return_lines", "customer_exchange_sequences",
    "customer_exchanges",
    // Shifts, work sessions, cash and the day closure
    "business_days", "shifts", "work_sessions",
    "pending_handovers", "cash_movements", "cash_locations",
    "cash_transfers", "closures", "closure_registers",
    // Stock: batches, adjustments, serial units, stocktakes and assembly
    "inventory_batches", "stock_adjustments", "product_units",
    "stocktake_sessions", "stocktake_lines", "assembly_recipes",
    "assembly_recipe_versions", "assembly_recipe_items", "assembly_documents",
    "assembly_document_lines",
    // Purchases, supplier returns and supplier payments
    "purchase_receipts", "purchase_items", "purchase_batch_links",
    "purchase_versions", "purchase_attachments", "purchase_post_requests",
    "purchase_invoice_terms", "purchase_returns", "purchase_return_items",
    "purchase_return_batch_links", "purchase_refund_details", "supplier_payments",
    "purchase_payment_allocations", "purchase_credit_allocations",
    // Purchase orders, the supplier catalogue and purchase drafts
    "purchase_orders", "purchase_order_lines", "purchase_order_receipts",
    "supplier_catalog_items", "purchase_drafts",
    // Repairs
    "repair_ticket_sequences", "repair_tickets",
    // Fiscal documents, delivery notes and sales documents
    "sales_documents", "fiscal_sequences", "fiscal_documents",
    "fiscal_document_lines", "fiscal_document_prints", "delivery_note_sequences",
    "delivery_notes", "delivery_note_lines",
    // Linked phones (only a digest of each phone's credential is stored; a removed phone keeps its row so it can be told why), printing and serial devices
    "phone_devices", "phone_device_people", "print_jobs",
    "serial_device_profiles",
    // General ledger and accounting periods
    "gl_accounts", "gl_mappings", "gl_manual_journals",
    "gl_manual_journal_lines", "accounting_periods", "accounting_period_inventory",
    "accounting_period_balances", "accounting_period_sources",
    // VAT ledger and bank reconciliation
    "vat_periods", "vat_period_lines", "vat_adjustments",
    "bank_accounts", "bank_statements", "bank_statement_lines",
    "bank_statement_matches",
    // Staff, attendance and payroll
    "employees", "attendance_entries", "attendance_corrections",
    "employee_absences", "staff_remarks", "payroll_periods",
    "payroll_entries", "staff_payments",
    // Expenses, recurring charges and notifications
    "expenses", "expense_attachments", "recurring_charges",
    "recurring_charge_occurrences", "recurring_charge_payments", "app_notifications",
    "notification_reads",
};

// Named indexes, identical in both dialects.
inline constexpr std::string_view kIndexes[] = {
    "idx_users_passkey_lookup", "idx_users_badge_lookup",
    "idx_product_families_parent_rank", "idx_price_changes_product",
    "uq_registers_machine", "idx_removed_lines_timestamp", "idx_sales_timestamp",
    "idx_sales_session_id", "idx_sales_business_date", "idx_sales_register_day", "idx_sales_client_method",
    "idx_customer_credit_due", "idx_shifts_register_status",
    "idx_work_sessions_lookup", "uq_pending_handover_per_register",
    "idx_cash_movements_timestamp", "idx_cash_movements_register_day", "idx_cash_movements_source", "idx_cash_transfers_occurred_at",
    "idx_cash_transfers_from", "idx_cash_transfers_to",
    "idx_inventory_batches_product", "idx_product_units_serial",
    "idx_product_units_sale", "idx_stocktakes_status", "idx_stocktake_lines_order",
    "idx_purchase_items_purchase", "idx_purchase_batch_links_purchase", "idx_purchase_versions_purchase",
    "idx_purchase_returns_source", "idx_purchase_payment_allocations_purchase",
    "idx_purchase_receipts_supplier", "idx_supplier_payments_supplier",
    "idx_purchase_attachments_purchase", "idx_purchase_return_items_return",
    "idx_purchase_orders_status", "idx_purchase_order_lines_order",
    "idx_supplier_catalog_product", "idx_supplier_catalog_supplier",
    "idx_repair_tickets_status", "idx_repair_tickets_customer",
    "uq_fiscal_invoice_per_sale", "idx_delivery_notes_sale",
    "idx_print_jobs_created", "idx_print_jobs_status", "uq_accounting_period_open",
    "idx_attendance_employee_time", "idx_attendance_clock_in", "idx_attendance_open", "idx_attendance_open_employee",
    "idx_employee_absence_date",
    "idx_employee_absence_day", "idx_employee_absence_period",
    "idx_staff_remarks_employee", "idx_staff_payments_employee",
    "idx_staff_payments_location", "idx_expenses_business_date",
    "idx_expense_attachments_expense", "idx_recurring_payments_occurrence",
    "idx_app_notifications_visibility", "idx_notification_reads_user",
    "idx_cash_movements_unsealed",
    "idx_expenses_unsealed",
    "idx_sales_unsealed",
    "idx_supplier_payments_unsealed",
    "idx_purchase_receipts_unsealed",
    "idx_purchase_returns_unsealed",
    "idx_shifts_unsealed",
    "idx_work_sessions_unsealed",
    "idx_shifts_day",
    "idx_work_sessions_day",
    "idx_pending_handovers_day",
    "idx_customer_returns_day",
};

// SQLite guard triggers.
inline constexpr std::string_view kSqliteTriggers[] = {
    "payroll_paid_no_update", "payroll_paid_no_delete",
    "payroll_paid_entries_no_update", "payroll_paid_entries_no_delete",
    "assembly_documents_no_update", "assembly_documents_no_delete",
    "assembly_document_lines_no_update", "assembly_document_lines_no_delete",
    "accounting_periods_no_delete", "accounting_periods_final_no_update",
    "accounting_period_inventory_no_update", "accounting_period_inventory_no_delete",
    "accounting_period_balances_no_update", "accounting_period_balances_no_delete",
    "accounting_period_sources_no_update", "accounting_period_sources_no_delete",
    "purchase_attachments_no_update", "purchase_attachments_no_delete",
    "customer_returns_no_update", "customer_returns_no_delete",
    "customer_return_lines_no_update", "customer_return_lines_no_delete",
    "customer_exchanges_no_update", "customer_exchanges_no_delete",
    "fiscal_documents_no_delete", "fiscal_documents_guard_update",
    "fiscal_document_lines_no_update", "fiscal_document_lines_no_delete",
    "fiscal_document_prints_no_update", "fiscal_document_prints_no_delete",
    "delivery_notes_no_delete", "delivery_notes_guard_update",
    "delivery_note_lines_no_update", "delivery_note_lines_no_delete",
    "fiscal_sequences_no_delete", "fiscal_sequences_only_grow",
    "delivery_note_sequences_no_delete", "delivery_note_sequences_only_grow",
    "expense_attachments_no_update", "expense_attachments_no_delete",
    "vat_adjustments_no_update", "vat_adjustments_no_delete",
    "vat_periods_no_update", "vat_periods_no_delete",
    "vat_period_lines_no_update", "vat_period_lines_no_delete",
    "gl_manual_journals_no_update", "gl_manual_journals_no_delete",
    "gl_manual_lines_no_update", "gl_manual_lines_no_delete",
    "bank_statements_final_guard", "bank_statements_final_delete",
    "bank_lines_final_update", "bank_lines_final_delete",
    "bank_lines_final_insert", "bank_matches_final_update",
    "bank_matches_final_delete", "bank_matches_final_insert",
    "closures_no_update", "closures_no_delete",
    "closure_registers_no_update", "closure_registers_no_delete",
    "cash_transfers_no_update", "cash_transfers_no_delete",
};

// PostgreSQL guard triggers and the functions they run.
inline constexpr std::string_view kPostgresTriggers[] = {
    "payroll_periods_immutable", "payroll_entries_immutable",
    "assembly_documents_immutable", "assembly_document_lines_immutable",
    "accounting_periods_immutable", "accounting_period_inventory_immutable",
    "accounting_period_balances_immutable", "accounting_period_sources_immutable",
    "purchase_attachments_no_change", "customer_returns_no_change",
    "customer_return_lines_no_change", "customer_exchanges_no_change",
    "fiscal_documents_guard_update", "fiscal_documents_no_delete",
    "fiscal_document_lines_no_change", "fiscal_document_prints_no_change",
    "delivery_notes_guard_update", "delivery_notes_no_delete",
    "delivery_note_lines_no_change", "fiscal_sequences_only_grow",
    "delivery_note_sequences_only_grow", "expense_attachments_no_change",
    "vat_adjustments_no_change", "vat_periods_no_change",
    "vat_period_lines_no_change", "gl_manual_journals_no_change",
    "gl_manual_lines_no_change", "bank_statements_final_change",
    "bank_lines_final_change", "bank_matches_final_change",
    "closures_no_update", "closures_no_delete",
    "closure_registers_no_update", "closure_registers_no_delete",
    "cash_transfers_no_update", "cash_transfers_no_delete",
};
inline constexpr std::string_view kPostgresFunctions[] = {
    "reject_paid_payroll_mutation", "reject_paid_payslip_mutation",
    "reject_assembly_document_mutation", "reject_final_accounting_period_mutation",
    "reject_accounting_snapshot_mutation", "reject_purchase_attachment_change",
    "reject_customer_return_change", "guard_fiscal_document_mutation",
    "reject_fiscal_immutable_change", "guard_delivery_note_mutation", "guard_fiscal_sequence",
    "reject_expense_attachment_change", "reject_vat_immutable_change",
    "reject_gl_posted_change", "reject_final_bank_statement_change",
    "reject_final_bank_line_change", "reject_final_bank_match_change",
    "reject_closure_mutation", "reject_cash_transfer_mutation",
};

}  // namespace kr::test::schema
