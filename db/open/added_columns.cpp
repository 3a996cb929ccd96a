/*
 * Keeps one constant table of column definitions and hands it out as a read-only view. Each row
 * names a table and a column and gives the definition twice, first in SQLite's types, then in
 * PostgreSQL's, so a caller takes the text for its own database and needs no translation between
 * the two. Nothing here opens a database or checks whether a column exists: that is left to the
 * code that walks the rows. The table is fixed at compile time and never changes, so there is no
 * state to set up and no order of calls to keep.
 */
#include "db/open/added_columns.h"

#include <array>

namespace kr::db {

namespace {
// The size is written out: raise it with each new row, since a row too many does not compile and a
// row too few leaves an empty entry at the end. Each NOT NULL column has a default, because a
// table that already holds rows cannot take one without; a column with neither reads NULL in old
// rows. Defaults therefore decide what old rows mean: an earlier sale gets stock_effect_applied 1,
// TRUE in PostgreSQL. REAL pairs with DOUBLE PRECISION, as PostgreSQL's own REAL has only single
// precision, and INTEGER with BIGINT for 64 bits, or with BOOLEAN, whose default must be FALSE or
// TRUE, not 0 or 1.
constexpr std::array<AddedColumn, 100> kAddedColumns{{
    {"products", "scale_enabled", "INTEGER NOT NULL DEFAULT 0", "BOOLEAN NOT NULL DEFAULT FALSE"},
    {"products", "tare_weight", "REAL NOT NULL DEFAULT 0", "DOUBLE PRECISION NOT NULL DEFAULT 0"},
    {"products", "label_format", "TEXT NOT NULL DEFAULT 'standard'", "TEXT NOT NULL DEFAULT 'standard'"},
    {"products", "product_type", "TEXT NOT NULL DEFAULT 'stock'", "TEXT NOT NULL DEFAULT 'stock'"},
    {"products", "pack_variants", "TEXT", "TEXT"},
    {"products", "tags", "TEXT", "TEXT"},
    {"products", "barcode_metadata", "TEXT NOT NULL DEFAULT '[]'", "TEXT NOT NULL DEFAULT '[]'"},
    {"products", "family_id", "TEXT REFERENCES product_families(id)", "TEXT REFERENCES product_families(id)"},
    {"products", "brand_id", "TEXT REFERENCES catalog_brands(id)", "TEXT REFERENCES catalog_brands(id)"},
    {"products", "aisle_id", "TEXT REFERENCES catalog_aisles(id)", "TEXT REFERENCES catalog_aisles(id)"},
    {"products", "max_discount_percent", "REAL NOT NULL DEFAULT 100", "DOUBLE PRECISION NOT NULL DEFAULT 100"},
    {"products", "target_margin", "REAL", "DOUBLE PRECISION"},
    {"products", "note", "TEXT", "TEXT"},
    {"products", "sku", "TEXT", "TEXT"},
    {"delivery_notes", "driver", "TEXT", "TEXT"},
    {"delivery_notes", "vehicle", "TEXT", "TEXT"},
    {"phone_devices", "register_id", "TEXT", "TEXT"},
    {"sales_documents", "converted_sale_id", "TEXT", "TEXT"},
    {"sales_documents", "converted_at", "TEXT", "TEXT"},
    {"purchase_product_variants", "attributes_json", "TEXT NOT NULL DEFAULT '{}'", "TEXT NOT NULL DEFAULT '{}'"},
    {"stock_adjustments", "stocktake_id", "TEXT", "TEXT"},
    {"stock_adjustments", "cost_value", "REAL", "DOUBLE PRECISION"},
    // The local day a back-office write was made on, which the books date it
    // by; rows written before it read their time's date instead.
    {"stock_adjustments", "business_date", "TEXT", "TEXT"},
    {"assembly_documents", "business_date", "TEXT", "TEXT"},
    {"cash_transfers", "business_date", "TEXT", "TEXT"},
    {"inventory_batches", "expiry_date", "TEXT", "TEXT"},
    {"inventory_batches", "sale_price", "REAL", "DOUBLE PRECISION"},
    {"contacts", "vat_rate", "REAL", "DOUBLE PRECISION"},
    {"contacts", "archived_at", "TEXT", "TEXT"},
    {"contacts", "archived_by", "TEXT NOT NULL DEFAULT ''", "TEXT NOT NULL DEFAULT ''"},
    {"contacts", "lifetime_purchased", "REAL NOT NULL DEFAULT 0", "DOUBLE PRECISION NOT NULL DEFAULT 0"},
    {"contacts", "lifetime_paid", "REAL NOT NULL DEFAULT 0", "DOUBLE PRECISION NOT NULL DEFAULT 0"},
    {"contacts", "credit_limit", "REAL NOT NULL DEFAULT 0", "DOUBLE PRECISION NOT NULL DEFAULT 0"},
    {"contacts", "payment_terms_days", "INTEGER NOT NULL DEFAULT 0", "BIGINT NOT NULL DEFAULT 0"},
    {"users", "photo_data", "TEXT", "TEXT"},
    // 1 while the account still opens with the installation's default code.
    {"users", "passkey_seeded", "INTEGER NOT NULL DEFAULT 0", "BIGINT NOT NULL DEFAULT 0"},
    // Sessions of the account issued before this second are over, except the
    // one whose digest is kept (the window that made the change).
    {"users", "sessions_from", "INTEGER", "BIGINT"},
    {"users", "kept_session", "TEXT", "TEXT"},
    // Raised by each change that ends the account's sessions; a session
    // token carries the value it was issued under.
    {"users", "session_version", "INTEGER NOT NULL DEFAULT 0", "BIGINT NOT NULL DEFAULT 0"},
    // Which signing secret the passkey digest was made under.
    {"users", "lookup_key", "TEXT", "TEXT"},
    {"employees", "photo_data", "TEXT", "TEXT"},
    {"employees", "pay_decided", "INTEGER NOT NULL DEFAULT 0", "BOOLEAN NOT NULL DEFAULT FALSE"},
    {"employees", "track_arrivals", "INTEGER NOT NULL DEFAULT 1", "BOOLEAN NOT NULL DEFAULT TRUE"},
    {"employees", "expected_arrival", "TEXT", "TEXT"},
    {"attendance_entries", "past_reason", "TEXT", "TEXT"},
    {"attendance_entries", "recorded_at", "TEXT", "TEXT"},
    {"attendance_entries", "late_minutes", "INTEGER NOT NULL DEFAULT 0", "BIGINT NOT NULL DEFAULT 0"},
    {"payroll_entries", "absence_deductions", "REAL", "DOUBLE PRECISION"},
    {"payroll_entries", "manual_deductions", "REAL", "DOUBLE PRECISION"},
    {"payroll_entries", "payment_id", "TEXT", "TEXT"},
    {"payroll_entries", "advances", "REAL NOT NULL DEFAULT 0", "DOUBLE PRECISION NOT NULL DEFAULT 0"},
    {"payroll_entries", "decided_at", "TEXT", "TEXT"},
    {"payroll_entries", "decided_by_name", "TEXT", "TEXT"},
    {"purchase_drafts", "archived_at", "TEXT", "TEXT"},
    {"purchase_drafts", "archived_by", "TEXT NOT NULL DEFAULT ''", "TEXT NOT NULL DEFAULT ''"},
    {"register_sessions", "owner_user_id", "TEXT NOT NULL DEFAULT ''", "TEXT NOT NULL DEFAULT ''"},
    {"register_sessions", "owner_user_name", "TEXT NOT NULL DEFAULT ''", "TEXT NOT NULL DEFAULT ''"},
    {"fiscal_documents", "seller_json", "TEXT NOT NULL DEFAULT '{}'", "TEXT NOT NULL DEFAULT '{}'"},
    {"fiscal_documents", "stamp_duty", "REAL NOT NULL DEFAULT 0", "DOUBLE PRECISION NOT NULL DEFAULT 0"},
    {"purchase_receipts", "document_date", "TEXT", "TEXT"},
    {"purchase_receipts", "amount_paid", "REAL NOT NULL DEFAULT 0", "DOUBLE PRECISION NOT NULL DEFAULT 0"},
    {"purchase_receipts", "discount", "REAL NOT NULL DEFAULT 0", "DOUBLE PRECISION NOT NULL DEFAULT 0"},
    {"purchase_receipts", "user_id", "TEXT", "TEXT"},
    {"purchase_receipts", "user_name", "TEXT", "TEXT"},
    {"purchase_receipts", "posting_day", "TEXT", "TEXT"},
    {"purchase_receipts", "closure_id", "TEXT", "TEXT"},
    {"purchase_items", "cases", "REAL NOT NULL DEFAULT 0", "DOUBLE PRECISION NOT NULL DEFAULT 0"},
    {"purchase_items", "units_per_case", "REAL NOT NULL DEFAULT 1", "DOUBLE PRECISION NOT NULL DEFAULT 1"},
    {"purchase_items", "loose_units", "REAL NOT NULL DEFAULT 0", "DOUBLE PRECISION NOT NULL DEFAULT 0"},
    {"purchase_items", "expiry_date", "TEXT", "TEXT"},
    {"purchase_items", "sale_price", "REAL", "DOUBLE PRECISION"},
    {"sales", "stock_effect_applied", "INTEGER NOT NULL DEFAULT 1", "BOOLEAN NOT NULL DEFAULT TRUE"},
    {"sales", "stamp_duty", "REAL NOT NULL DEFAULT 0", "DOUBLE PRECISION NOT NULL DEFAULT 0"},
    {"sales", "posting_day", "TEXT", "TEXT"},
    {"sales", "closure_id", "TEXT", "TEXT"},
    {"sales", "receipt_code", "TEXT", "TEXT"},
    {"cash_movements", "posting_day", "TEXT", "TEXT"},
    {"cash_movements", "closure_id", "TEXT", "TEXT"},
    {"expenses", "posting_day", "TEXT", "TEXT"},
    {"expenses", "closure_id", "TEXT", "TEXT"},
    {"expenses", "reversal_of", "TEXT", "TEXT"},
    {"expenses", "reversed_by", "TEXT", "TEXT"},
    {"expenses", "reversal_reason", "TEXT", "TEXT"},
    {"supplier_payments", "posting_day", "TEXT", "TEXT"},
    {"supplier_payments", "closure_id", "TEXT", "TEXT"},
    {"purchase_returns", "posting_day", "TEXT", "TEXT"},
    {"purchase_returns", "closure_id", "TEXT", "TEXT"},
    {"shifts", "posting_day", "TEXT", "TEXT"},
    {"shifts", "closure_id", "TEXT", "TEXT"},
    {"work_sessions", "posting_day", "TEXT", "TEXT"},
    {"work_sessions", "closure_id", "TEXT", "TEXT"},
    {"work_sessions", "handover_amount", "REAL", "DOUBLE PRECISION"},
    {"work_sessions", "handed_over_to_session_id", "TEXT", "TEXT"},
    {"work_sessions", "handed_over_from_session_id", "TEXT", "TEXT"},
    {"work_sessions", "opening_cash", "REAL", "DOUBLE PRECISION"},
    {"work_sessions", "note", "TEXT", "TEXT"},
    {"work_sessions", "closed_by_user_id", "TEXT", "TEXT"},
    // 1 when nobody counted the drawer and the closure took its expected cash
    // for its count: the sealed day then reads it as uncounted.
    {"closure_registers", "counted_assumed", "INTEGER NOT NULL DEFAULT 0", "BOOLEAN NOT NULL DEFAULT FALSE"},
    {"register_sessions", "attempt_ids_json", "TEXT NOT NULL DEFAULT '{}'", "TEXT NOT NULL DEFAULT '{}'"},
    {"register_sessions", "sources_json", "TEXT NOT NULL DEFAULT '{}'", "TEXT NOT NULL DEFAULT '{}'"},
}};
}  // namespace

// The array turns into a span without a copy: the caller gets a pointer to the first row,
// products.scale_enabled, and the length 100. The array has static storage and its texts are
// string literals, so the span and the views in its rows stay valid until the program ends and may
// be kept. Each call gives the same rows, and several threads can read them without a lock because
// nothing writes to them. The array itself is local to this source, so this function is the way to
// reach it, and its length can change without touching the declaration.
std::span<const AddedColumn> added_columns() { return kAddedColumns; }

}  // namespace kr::db
