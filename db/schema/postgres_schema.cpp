// The PostgreSQL script: the same tables, indexes and seeds as the SQLite
// script, with PostgreSQL types, then the guard functions and their triggers,
// both replaced in place at every run. CREATE OR REPLACE TRIGGER takes no lock
// that a reader waits for (it keeps writers out until the opening commits);
// DROP TRIGGER would lock the table against every reader, the backup's dump
// included, and the other tills' reads would queue behind it.
// Keep it in step with sqlite_schema.cpp.
#include "db/schema/schema_scripts.h"

namespace kr::db {
namespace {

// One text: the adjacent literals join, so a comma between sections would break it. Order matters:
// a table comes after those it REFERENCES, gl_accounts is seeded before the mappings that point to
// it, and each trigger follows its function. IF NOT EXISTS leaves an existing table untouched, so
// a column added here reaches new databases only. Function bodies between $fn$ or $kr$ marks
// contain semicolons, so the text cannot be cut at each semicolon. Guards raise exceptions, which
// undo the caller's statement. For example, a fiscal sequence may go from 7 to 8, but 8 to 8 or 8
// to 7 is refused.
constexpr std::string_view kScript =
    // Database core: settings, one-time steps, the store profile.
    R"sql(
CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY,
  value_json TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS schema_migrations (
  id TEXT PRIMARY KEY,
  applied_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS store_profile (
  singleton_key TEXT PRIMARY KEY,
  profile_json TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
)sql"

    // Staff accounts. The lookup indexes are not unique: the account writers check duplicates so
    // that a refusal can name the holder.
    R"sql(
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  role TEXT NOT NULL,
  passkey_hash TEXT NOT NULL,
  passkey_lookup TEXT NOT NULL,
  badge_code TEXT,
  badge_lookup TEXT,
  permissions TEXT,
  active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deactivated_at TEXT,
  photo_data TEXT
);
CREATE INDEX IF NOT EXISTS idx_users_passkey_lookup ON users(passkey_lookup);
CREATE INDEX IF NOT EXISTS idx_users_badge_lookup ON users(badge_lookup);
)sql"

    // Catalogue: families, brands and aisles, products and their journals.
    R"sql(
CREATE TABLE IF NOT EXISTS product_families (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  normalized_name TEXT NOT NULL UNIQUE,
  color TEXT,
  rank BIGINT NOT NULL DEFAULT 0,
  visible BOOLEAN NOT NULL DEFAULT TRUE,
  favourite BOOLEAN NOT NULL DEFAULT FALSE,
  parent_id TEXT,
  archived_at TEXT,
  merged_into_id TEXT,
  FOREIGN KEY(parent_id) REFERENCES product_families(id),
  FOREIGN KEY(merged_into_id) REFERENCES product_families(id)
);
CREATE INDEX IF NOT EXISTS idx_product_families_parent_rank ON product_families(parent_id, rank);
CREATE TABLE IF NOT EXISTS catalog_brands (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  normalized_name TEXT NOT NULL UNIQUE,
  rank BIGINT NOT NULL DEFAULT 0,
  archived_at TEXT,
  merged_into_id TEXT,
  FOREIGN KEY(merged_into_id) REFERENCES catalog_brands(id)
);
CREATE TABLE IF NOT EXISTS catalog_aisles (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  normalized_name TEXT NOT NULL UNIQUE,
  rank BIGINT NOT NULL DEFAULT 0,
  archived_at TEXT,
  merged_into_id TEXT,
  FOREIGN KEY(merged_into_id) REFERENCES catalog_aisles(id)
);
CREATE TABLE IF NOT EXISTS catalog_reference_history (
  id BIGSERIAL PRIMARY KEY,
  kind TEXT NOT NULL,
  reference_id TEXT NOT NULL,
  old_name TEXT NOT NULL,
  new_name TEXT NOT NULL,
  changed_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS products (
  id TEXT PRIMARY KEY,
  barcodes TEXT NOT NULL DEFAULT '[]',
  barcode_metadata TEXT NOT NULL DEFAULT '[]',
  name TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT '',
  brand TEXT NOT NULL DEFAULT '',
  price DOUBLE PRECISION NOT NULL DEFAULT 0,
  cost DOUBLE PRECISION NOT NULL DEFAULT 0,
  stock DOUBLE PRECISION NOT NULL DEFAULT 0,
  min_stock DOUBLE PRECISION NOT NULL DEFAULT 0,
  unit TEXT NOT NULL DEFAULT '',
  plu TEXT NOT NULL DEFAULT '',
  wholesale_enabled BOOLEAN NOT NULL DEFAULT FALSE,
  wholesale_price DOUBLE PRECISION NOT NULL DEFAULT 0,
  wholesale_min_qty DOUBLE PRECISION NOT NULL DEFAULT 0,
  vat_rate DOUBLE PRECISION NOT NULL DEFAULT 0,
  supplier TEXT NOT NULL DEFAULT '',
  image TEXT NOT NULL DEFAULT '',
  short_label TEXT NOT NULL DEFAULT '',
  button_color TEXT NOT NULL DEFAULT '',
  allow_price_override BOOLEAN NOT NULL DEFAULT FALSE,
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  barcode TEXT,
  pack_size DOUBLE PRECISION NOT NULL DEFAULT 1,
  shelf TEXT,
  status TEXT DEFAULT 'active',
  max_discount_percent DOUBLE PRECISION NOT NULL DEFAULT 100,
  sku TEXT,
  target_margin DOUBLE PRECISION,
  note TEXT,
  scale_enabled BOOLEAN NOT NULL DEFAULT FALSE,
  tare_weight DOUBLE PRECISION NOT NULL DEFAULT 0,
  label_format TEXT NOT NULL DEFAULT 'standard',
  product_type TEXT NOT NULL DEFAULT 'stock',
  pack_variants TEXT,
  tags TEXT,
  family_id TEXT REFERENCES product_families(id),
  brand_id TEXT REFERENCES catalog_brands(id),
  aisle_id TEXT REFERENCES catalog_aisles(id)
);
CREATE TABLE IF NOT EXISTS price_changes (
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL DEFAULT '',
  product_name TEXT NOT NULL DEFAULT '',
  field TEXT NOT NULL DEFAULT '',
  old_cost DOUBLE PRECISION NOT NULL DEFAULT 0,
  new_cost DOUBLE PRECISION NOT NULL DEFAULT 0,
  old_price DOUBLE PRECISION NOT NULL DEFAULT 0,
  new_price DOUBLE PRECISION NOT NULL DEFAULT 0,
  user_id TEXT NOT NULL DEFAULT '',
  user_name TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT 'edit',
  timestamp TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_price_changes_product ON price_changes(product_id, timestamp DESC);
CREATE TABLE IF NOT EXISTS archived_products (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL DEFAULT '',
  barcode TEXT NOT NULL DEFAULT '',
  price DOUBLE PRECISION NOT NULL DEFAULT 0,
  cost DOUBLE PRECISION NOT NULL DEFAULT 0,
  stock DOUBLE PRECISION NOT NULL DEFAULT 0,
  archived_at TEXT NOT NULL,
  archived_by TEXT NOT NULL DEFAULT '',
  payload TEXT NOT NULL DEFAULT '{}'
);
CREATE TABLE IF NOT EXISTS purchase_product_variants (
  product_id TEXT PRIMARY KEY,
  parent_id TEXT NOT NULL,
  label TEXT NOT NULL,
  attributes_json TEXT NOT NULL DEFAULT '{}',
  UNIQUE(parent_id, label)
);
CREATE TABLE IF NOT EXISTS weighted_product_config (
  product_id TEXT PRIMARY KEY REFERENCES products(id) ON DELETE CASCADE,
  data_json TEXT NOT NULL DEFAULT '{}'
);
CREATE TABLE IF NOT EXISTS product_pack_variants (
  product_id TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  data_json TEXT NOT NULL DEFAULT '{}',
  PRIMARY KEY(product_id, label)
);
)sql"

    // Contacts and price lists. Contacts come first: price lists, credit terms and batches refer to
    // them.
    R"sql(
CREATE TABLE IF NOT EXISTS contacts (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  balance DOUBLE PRECISION NOT NULL DEFAULT 0,
  lifetime_purchased DOUBLE PRECISION NOT NULL DEFAULT 0,
  lifetime_paid DOUBLE PRECISION NOT NULL DEFAULT 0,
  archived_at TEXT,
  archived_by TEXT NOT NULL DEFAULT '',
  vat_rate DOUBLE PRECISION,
  credit_limit DOUBLE PRECISION NOT NULL DEFAULT 0,
  payment_terms_days BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS price_lists (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  priority BIGINT NOT NULL DEFAULT 0,
  effective_from TEXT,
  effective_to TEXT,
  active BOOLEAN NOT NULL DEFAULT TRUE,
  archived_at TEXT
);
CREATE TABLE IF NOT EXISTS price_list_items (
  price_list_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  price DOUBLE PRECISION NOT NULL CHECK (price >= 0),
  PRIMARY KEY(price_list_id, product_id),
  FOREIGN KEY(price_list_id) REFERENCES price_lists(id) ON DELETE CASCADE,
  FOREIGN KEY(product_id) REFERENCES products(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS contact_price_lists (
  contact_id TEXT NOT NULL,
  price_list_id TEXT NOT NULL,
  PRIMARY KEY(contact_id, price_list_id),
  FOREIGN KEY(contact_id) REFERENCES contacts(id) ON DELETE CASCADE,
  FOREIGN KEY(price_list_id) REFERENCES price_lists(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS price_list_versions (
  id BIGSERIAL PRIMARY KEY,
  price_list_id TEXT NOT NULL,
  version BIGINT NOT NULL,
  payload TEXT NOT NULL,
  changed_at TEXT NOT NULL,
  UNIQUE(price_list_id, version),
  FOREIGN KEY(price_list_id) REFERENCES price_lists(id) ON DELETE CASCADE
);
)sql"

    // Registers, their till sessions and the removed-lines journal.
    R"sql(
CREATE TABLE IF NOT EXISTS registers (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  machine_id TEXT,
  archived_at TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS uq_registers_machine ON registers(machine_id) WHERE machine_id IS NOT NULL;
CREATE TABLE IF NOT EXISTS register_sessions (
  register_id TEXT PRIMARY KEY,
  active_client INTEGER NOT NULL,
  discount DOUBLE PRECISION NOT NULL DEFAULT 0,
  discount_type TEXT,
  client_carts_json TEXT NOT NULL DEFAULT '{}',
  updated_at TEXT NOT NULL,
  assigned_clients_json TEXT NOT NULL DEFAULT '{}',
  owner_user_id TEXT NOT NULL DEFAULT '',
  owner_user_name TEXT NOT NULL DEFAULT '',
  attempt_ids_json TEXT NOT NULL DEFAULT '{}',
  sources_json TEXT NOT NULL DEFAULT '{}'
);
CREATE TABLE IF NOT EXISTS register_session_transfer_locks (
  register_id TEXT PRIMARY KEY,
  target_register_id TEXT NOT NULL,
  transferred_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS removed_lines (
  id TEXT PRIMARY KEY,
  register_id TEXT NOT NULL DEFAULT '',
  business_date TEXT NOT NULL DEFAULT '',
  session_id TEXT,
  shift_id TEXT,
  user_id TEXT NOT NULL DEFAULT '',
  user_name TEXT NOT NULL DEFAULT '',
  product_id TEXT NOT NULL DEFAULT '',
  product_name TEXT NOT NULL DEFAULT '',
  quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
  unit_price DOUBLE PRECISION NOT NULL DEFAULT 0,
  line_total DOUBLE PRECISION NOT NULL DEFAULT 0,
  reason TEXT NOT NULL DEFAULT 'remove',
  cart_number INTEGER NOT NULL DEFAULT 0,
  timestamp TEXT NOT NULL
);
-- The journal is listed newest first over all of its rows.
CREATE INDEX IF NOT EXISTS idx_removed_lines_timestamp ON removed_lines(timestamp DESC);
)sql"

    // Sales, customer credit, returns and exchanges.
    R"sql(
CREATE TABLE IF NOT EXISTS sales (
  id TEXT PRIMARY KEY,
  timestamp TEXT NOT NULL,
  register_id TEXT,
  business_date TEXT,
  session_id TEXT,
  shift_id TEXT,
  items_json TEXT NOT NULL DEFAULT '[]',
  subtotal DOUBLE PRECISION NOT NULL DEFAULT 0,
  discount DOUBLE PRECISION NOT NULL DEFAULT 0,
  total DOUBLE PRECISION NOT NULL DEFAULT 0,
  discount_type TEXT,
  payment_method TEXT NOT NULL DEFAULT '',
  client_number INTEGER NOT NULL DEFAULT 1,
  cashier_name TEXT NOT NULL DEFAULT '',
  cashier_id TEXT NOT NULL DEFAULT '',
  client_id TEXT,
  refunded_items_json TEXT,
  fully_refunded BOOLEAN,
  stock_effect_applied BOOLEAN NOT NULL DEFAULT TRUE,
  stamp_duty DOUBLE PRECISION NOT NULL DEFAULT 0,
  posting_day TEXT,
  closure_id TEXT
);
CREATE INDEX IF NOT EXISTS idx_sales_timestamp ON sales(timestamp DESC);
CREATE INDEX IF NOT EXISTS idx_sales_session_id ON sales(session_id);
CREATE INDEX IF NOT EXISTS idx_sales_business_date ON sales(business_date);
CREATE INDEX IF NOT EXISTS idx_sales_register_day ON sales(register_id, business_date);
CREATE INDEX IF NOT EXISTS idx_sales_client_method ON sales(client_id, payment_method);
CREATE TABLE IF NOT EXISTS customer_credit_terms (
  sale_id TEXT PRIMARY KEY REFERENCES sales(id) ON DELETE CASCADE,
  customer_id TEXT NOT NULL REFERENCES contacts(id),
  due_date TEXT NOT NULL,
  limit_overridden BOOLEAN NOT NULL DEFAULT FALSE,
  authorized_by TEXT,
  authorized_by_name TEXT
);
CREATE INDEX IF NOT EXISTS idx_customer_credit_due ON customer_credit_terms(customer_id, due_date);
CREATE TABLE IF NOT EXISTS customer_return_sequences (
  fiscal_year INTEGER PRIMARY KEY,
  next_number BIGINT NOT NULL CHECK(next_number > 0)
);
CREATE TABLE IF NOT EXISTS customer_returns (
  id TEXT PRIMARY KEY,
  number TEXT NOT NULL UNIQUE,
  source_sale_id TEXT NOT NULL,
  issued_at TEXT NOT NULL,
  operator_id TEXT NOT NULL,
  operator_name TEXT NOT NULL,
  reason TEXT NOT NULL,
  refund_method TEXT NOT NULL,
  register_id TEXT NOT NULL,
  business_date TEXT,
  session_id TEXT,
  shift_id TEXT,
  total DOUBLE PRECISION NOT NULL,
  stock_effect_applied BOOLEAN NOT NULL DEFAULT TRUE
);
CREATE TABLE IF NOT EXISTS write_requests (
  request_id TEXT PRIMARY KEY,
  digest TEXT NOT NULL,
  reply TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS refund_attempts (
  attempt_id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL,
  return_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS customer_return_lines (
  return_id TEXT NOT NULL REFERENCES customer_returns(id),
  line_no BIGINT NOT NULL,
  source_line_no BIGINT NOT NULL,
  product_id TEXT NOT NULL,
  description TEXT NOT NULL,
  quantity DOUBLE PRECISION NOT NULL,
  unit_amount DOUBLE PRECISION NOT NULL,
  total DOUBLE PRECISION NOT NULL,
  PRIMARY KEY(return_id, line_no)
);
CREATE TABLE IF NOT EXISTS customer_exchange_sequences (
  fiscal_year INTEGER PRIMARY KEY,
  next_number BIGINT NOT NULL CHECK(next_number > 0)
);
CREATE TABLE IF NOT EXISTS customer_exchanges (
  id TEXT PRIMARY KEY,
  number TEXT NOT NULL UNIQUE,
  source_sale_id TEXT NOT NULL REFERENCES sales(id),
  return_id TEXT NOT NULL UNIQUE REFERENCES customer_returns(id),
  replacement_sale_id TEXT NOT NULL UNIQUE REFERENCES sales(id),
  issued_at TEXT NOT NULL,
  operator_id TEXT NOT NULL,
  operator_name TEXT NOT NULL,
  reason TEXT NOT NULL,
  settlement_method TEXT NOT NULL,
  returned_total DOUBLE PRECISION NOT NULL,
  replacement_total DOUBLE PRECISION NOT NULL,
  difference DOUBLE PRECISION NOT NULL
);
)sql"

    // Shifts, work sessions, cash and the day closure.
    R"sql(
CREATE TABLE IF NOT EXISTS business_days (
  business_date TEXT PRIMARY KEY,
  state TEXT NOT NULL DEFAULT 'open' CHECK (state IN ('open', 'closing', 'closed')),
  opened_at TEXT NOT NULL,
  closed_at TEXT,
  closure_id TEXT
);
CREATE TABLE IF NOT EXISTS shifts (
  id TEXT PRIMARY KEY,
  register_id TEXT NOT NULL,
  business_date TEXT NOT NULL DEFAULT '',
  opened_by_user_id TEXT NOT NULL,
  opened_by_user_name TEXT NOT NULL,
  opened_at TEXT NOT NULL,
  closed_at TEXT,
  status TEXT NOT NULL,
  opening_float DOUBLE PRECISION NOT NULL DEFAULT 0,
  closing_balance DOUBLE PRECISION,
  total_sales DOUBLE PRECISION NOT NULL DEFAULT 0,
  total_variance DOUBLE PRECISION NOT NULL DEFAULT 0,
  notes TEXT,
  posting_day TEXT,
  closure_id TEXT
);
CREATE INDEX IF NOT EXISTS idx_shifts_register_status ON shifts(register_id, status);
CREATE TABLE IF NOT EXISTS work_sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  user_name TEXT NOT NULL,
  register_id TEXT NOT NULL,
  business_date TEXT NOT NULL DEFAULT '',
  start_time TEXT NOT NULL,
  end_time TEXT,
  sales_total DOUBLE PRECISION NOT NULL DEFAULT 0,
  expected_cash DOUBLE PRECISION NOT NULL DEFAULT 0,
  opening_cash DOUBLE PRECISION,
  actual_cash DOUBLE PRECISION,
  variance DOUBLE PRECISION,
  note TEXT,
  closed_by_user_id TEXT,
  status TEXT NOT NULL,
  posting_day TEXT,
  closure_id TEXT,
  handover_amount DOUBLE PRECISION,
  handed_over_to_session_id TEXT,
  handed_over_from_session_id TEXT
);
CREATE INDEX IF NOT EXISTS idx_work_sessions_lookup ON work_sessions(user_id, register_id, status, business_date);
CREATE TABLE IF NOT EXISTS pending_handovers (
  id TEXT PRIMARY KEY,
  from_session_id TEXT NOT NULL UNIQUE,
  register_id TEXT NOT NULL,
  business_date TEXT NOT NULL,
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL,
  from_user_name TEXT NOT NULL,
  offered_amount DOUBLE PRECISION NOT NULL,
  recounted_amount DOUBLE PRECISION,
  status TEXT NOT NULL,
  manager_resolution_amount DOUBLE PRECISION,
  to_session_id TEXT,
  resolved_at TEXT,
  resolved_by TEXT,
  resolution_note TEXT,
  claimed_by_user_id TEXT,
  claimed_by_user_name TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS uq_pending_handover_per_register ON pending_handovers(register_id) WHERE status IN ('pending', 'disputed', 'awaiting_manager');
CREATE TABLE IF NOT EXISTS cash_movements (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  amount DOUBLE PRECISION NOT NULL,
  timestamp TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  user_id TEXT NOT NULL,
  user_name TEXT NOT NULL,
  register_id TEXT,
  business_date TEXT,
  session_id TEXT,
  shift_id TEXT,
  source_id TEXT,
  posting_day TEXT,
  closure_id TEXT
);
CREATE INDEX IF NOT EXISTS idx_cash_movements_timestamp ON cash_movements(timestamp DESC);
CREATE INDEX IF NOT EXISTS idx_cash_movements_register_day ON cash_movements(register_id, business_date);
CREATE INDEX IF NOT EXISTS idx_cash_movements_source ON cash_movements(source_id);
CREATE TABLE IF NOT EXISTS cash_locations (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('register', 'safe', 'bank')),
  name TEXT NOT NULL,
  archived_at TEXT
);
CREATE TABLE IF NOT EXISTS cash_transfers (
  id TEXT PRIMARY KEY,
  from_location TEXT NOT NULL REFERENCES cash_locations(id),
  to_location TEXT NOT NULL REFERENCES cash_locations(id),
  amount DOUBLE PRECISION NOT NULL CHECK (amount > 0),
  actor_id TEXT NOT NULL,
  actor_name TEXT NOT NULL,
  occurred_at TEXT NOT NULL,
  closure_id TEXT,
  note TEXT NOT NULL DEFAULT '',
  CHECK (from_location <> to_location)
);
CREATE INDEX IF NOT EXISTS idx_cash_transfers_occurred_at ON cash_transfers(occurred_at DESC);
CREATE INDEX IF NOT EXISTS idx_cash_transfers_from ON cash_transfers(from_location);
CREATE INDEX IF NOT EXISTS idx_cash_transfers_to ON cash_transfers(to_location);
CREATE TABLE IF NOT EXISTS closures (
  id TEXT PRIMARY KEY,
  business_date TEXT NOT NULL UNIQUE,
  closed_at TEXT NOT NULL,
  closed_by TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL CHECK (state = 'final')
);
CREATE TABLE IF NOT EXISTS closure_registers (
  closure_id TEXT NOT NULL REFERENCES closures(id),
  register_id TEXT NOT NULL REFERENCES registers(id),
  opening DOUBLE PRECISION NOT NULL,
  expected DOUBLE PRECISION NOT NULL,
  counted DOUBLE PRECISION NOT NULL,
  variance DOUBLE PRECISION NOT NULL,
  withdrawn_transfer_id TEXT,
  carried DOUBLE PRECISION NOT NULL CHECK (carried >= 0),
  verified BOOLEAN NOT NULL DEFAULT FALSE,
  PRIMARY KEY(closure_id, register_id)
);
)sql"

    // Stock: batches, adjustments, serial units, stocktakes and assembly.
    R"sql(
CREATE TABLE IF NOT EXISTS inventory_batches (
  id BIGSERIAL PRIMARY KEY,
  product_id TEXT NOT NULL REFERENCES products(id),
  initial_quantity DOUBLE PRECISION NOT NULL,
  remaining_quantity DOUBLE PRECISION NOT NULL,
  unit_cost DOUBLE PRECISION NOT NULL,
  sale_price DOUBLE PRECISION,
  created_at TEXT NOT NULL,
  supplier_id TEXT REFERENCES contacts(id),
  buying_mode TEXT,
  total_cost DOUBLE PRECISION NOT NULL DEFAULT 0,
  amount_paid DOUBLE PRECISION NOT NULL DEFAULT 0,
  expiry_date TEXT
);
CREATE INDEX IF NOT EXISTS idx_inventory_batches_product ON inventory_batches(product_id);
CREATE TABLE IF NOT EXISTS stock_adjustments (
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL,
  product_name TEXT NOT NULL DEFAULT '',
  delta DOUBLE PRECISION NOT NULL,
  reason TEXT NOT NULL,
  note TEXT,
  user_id TEXT NOT NULL DEFAULT '',
  user_name TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  stocktake_id TEXT,
  cost_value DOUBLE PRECISION
);
CREATE TABLE IF NOT EXISTS product_units (
  product_id TEXT NOT NULL,
  serial TEXT NOT NULL,
  product_name TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'in_stock',
  received_at TEXT NOT NULL,
  purchase_id TEXT,
  sale_id TEXT,
  sold_at TEXT,
  customer_name TEXT,
  warranty_until TEXT,
  PRIMARY KEY(product_id, serial)
);
CREATE INDEX IF NOT EXISTS idx_product_units_serial ON product_units(serial);
CREATE INDEX IF NOT EXISTS idx_product_units_sale ON product_units(sale_id);
CREATE TABLE IF NOT EXISTS stocktake_sessions (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  scope_kind TEXT NOT NULL CHECK (scope_kind IN ('all', 'family', 'products')),
  scope_id TEXT,
  scope_name TEXT,
  status TEXT NOT NULL CHECK (status IN ('counting', 'review', 'posted', 'cancelled')),
  blind_count BOOLEAN NOT NULL DEFAULT FALSE,
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL DEFAULT '',
  created_by_name TEXT NOT NULL DEFAULT '',
  submitted_at TEXT,
  submitted_by TEXT,
  submitted_by_name TEXT,
  posted_at TEXT,
  posted_by TEXT,
  posted_by_name TEXT,
  cancelled_at TEXT,
  cancelled_by TEXT,
  cancelled_by_name TEXT
);
CREATE INDEX IF NOT EXISTS idx_stocktakes_status ON stocktake_sessions(status, created_at DESC);
CREATE TABLE IF NOT EXISTS stocktake_lines (
  session_id TEXT NOT NULL REFERENCES stocktake_sessions(id),
  product_id TEXT NOT NULL,
  product_name TEXT NOT NULL DEFAULT '',
  sku TEXT,
  unit TEXT NOT NULL DEFAULT '',
  expected_quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
  unit_cost DOUBLE PRECISION NOT NULL DEFAULT 0,
  counted_quantity DOUBLE PRECISION,
  variance_reason TEXT,
  note TEXT,
  counted_at TEXT,
  counted_by TEXT,
  counted_by_name TEXT,
  PRIMARY KEY(session_id, product_id)
);
CREATE INDEX IF NOT EXISTS idx_stocktake_lines_order ON stocktake_lines(session_id, product_name, product_id);
CREATE TABLE IF NOT EXISTS assembly_recipes (
  id TEXT PRIMARY KEY,
  output_product_id TEXT NOT NULL REFERENCES products(id),
  name TEXT NOT NULL,
  active_version BIGINT NOT NULL,
  archived_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS assembly_recipe_versions (
  recipe_id TEXT NOT NULL REFERENCES assembly_recipes(id),
  version BIGINT NOT NULL,
  output_quantity DOUBLE PRECISION NOT NULL CHECK (output_quantity > 0),
  note TEXT,
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL DEFAULT '',
  created_by_name TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(recipe_id, version)
);
CREATE TABLE IF NOT EXISTS assembly_recipe_items (
  recipe_id TEXT NOT NULL,
  version BIGINT NOT NULL,
  line_no BIGINT NOT NULL,
  component_product_id TEXT NOT NULL REFERENCES products(id),
  quantity DOUBLE PRECISION NOT NULL CHECK (quantity > 0),
  waste_percent DOUBLE PRECISION NOT NULL DEFAULT 0 CHECK (waste_percent >= 0 AND waste_percent < 100),
  PRIMARY KEY(recipe_id, version, line_no),
  UNIQUE(recipe_id, version, component_product_id),
  FOREIGN KEY(recipe_id, version) REFERENCES assembly_recipe_versions(recipe_id, version)
);
CREATE TABLE IF NOT EXISTS assembly_documents (
  id TEXT PRIMARY KEY,
  document_number TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL CHECK (kind IN ('build', 'break')),
  recipe_id TEXT NOT NULL,
  recipe_version BIGINT NOT NULL,
  output_product_id TEXT NOT NULL REFERENCES products(id),
  output_product_name TEXT NOT NULL,
  output_quantity DOUBLE PRECISION NOT NULL CHECK (output_quantity > 0),
  total_cost DOUBLE PRECISION NOT NULL,
  note TEXT,
  created_at TEXT NOT NULL,
  user_id TEXT NOT NULL DEFAULT '',
  user_name TEXT NOT NULL DEFAULT '',
  FOREIGN KEY(recipe_id, recipe_version) REFERENCES assembly_recipe_versions(recipe_id, version)
);
CREATE TABLE IF NOT EXISTS assembly_document_lines (
  document_id TEXT NOT NULL REFERENCES assembly_documents(id),
  line_no BIGINT NOT NULL,
  product_id TEXT NOT NULL REFERENCES products(id),
  product_name TEXT NOT NULL,
  quantity DOUBLE PRECISION NOT NULL,
  waste_quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
  unit_cost DOUBLE PRECISION NOT NULL,
  stock_delta DOUBLE PRECISION NOT NULL,
  PRIMARY KEY(document_id, line_no)
);
)sql"

    // Purchases, supplier returns and supplier payments.
    R"sql(
CREATE TABLE IF NOT EXISTS purchase_receipts (
  id TEXT PRIMARY KEY,
  created_at TEXT NOT NULL,
  supplier_id TEXT,
  supplier_name TEXT,
  total DOUBLE PRECISION NOT NULL DEFAULT 0,
  note TEXT,
  document_date TEXT,
  amount_paid DOUBLE PRECISION NOT NULL DEFAULT 0,
  discount DOUBLE PRECISION NOT NULL DEFAULT 0,
  user_id TEXT,
  user_name TEXT,
  posting_day TEXT,
  closure_id TEXT
);
CREATE TABLE IF NOT EXISTS purchase_items (
  id BIGSERIAL PRIMARY KEY,
  purchase_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
  unit_cost DOUBLE PRECISION NOT NULL DEFAULT 0,
  total DOUBLE PRECISION NOT NULL DEFAULT 0,
  cases DOUBLE PRECISION NOT NULL DEFAULT 0,
  units_per_case DOUBLE PRECISION NOT NULL DEFAULT 1,
  loose_units DOUBLE PRECISION NOT NULL DEFAULT 0,
  expiry_date TEXT,
  sale_price DOUBLE PRECISION
);
CREATE INDEX IF NOT EXISTS idx_purchase_items_purchase ON purchase_items(purchase_id);
CREATE TABLE IF NOT EXISTS purchase_batch_links (
  batch_id BIGINT PRIMARY KEY REFERENCES inventory_batches(id) ON DELETE CASCADE,
  purchase_id TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_purchase_batch_links_purchase ON purchase_batch_links(purchase_id);
CREATE TABLE IF NOT EXISTS purchase_versions (
  id TEXT PRIMARY KEY,
  purchase_id TEXT NOT NULL,
  version BIGINT NOT NULL,
  payload TEXT NOT NULL,
  changed_by TEXT NOT NULL DEFAULT '',
  changed_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_purchase_versions_purchase ON purchase_versions(purchase_id, version);
CREATE TABLE IF NOT EXISTS purchase_attachments (
  id TEXT PRIMARY KEY,
  purchase_id TEXT NOT NULL REFERENCES purchase_receipts(id),
  file_name TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  byte_size BIGINT NOT NULL CHECK(byte_size > 0),
  sha256 TEXT NOT NULL,
  content BYTEA NOT NULL,
  uploaded_at TEXT NOT NULL,
  uploaded_by TEXT NOT NULL,
  uploaded_by_name TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_purchase_attachments_purchase ON purchase_attachments(purchase_id);
CREATE TABLE IF NOT EXISTS purchase_post_requests (
  request_id TEXT PRIMARY KEY,
  purchase_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS purchase_invoice_terms (
  purchase_id TEXT PRIMARY KEY,
  payload TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS purchase_returns (
  id TEXT PRIMARY KEY,
  created_at TEXT NOT NULL,
  document_date TEXT NOT NULL DEFAULT '',
  supplier_id TEXT,
  supplier_name TEXT,
  total DOUBLE PRECISION NOT NULL DEFAULT 0,
  note TEXT,
  user_id TEXT NOT NULL DEFAULT '',
  user_name TEXT NOT NULL DEFAULT '',
  source_purchase_id TEXT,
  posting_day TEXT,
  closure_id TEXT
);
CREATE INDEX IF NOT EXISTS idx_purchase_returns_source ON purchase_returns(source_purchase_id);
CREATE TABLE IF NOT EXISTS purchase_return_items (
  id BIGSERIAL PRIMARY KEY,
  return_id TEXT NOT NULL REFERENCES purchase_returns(id) ON DELETE CASCADE,
  product_id TEXT NOT NULL,
  name TEXT NOT NULL,
  quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
  unit_cost DOUBLE PRECISION NOT NULL DEFAULT 0,
  total DOUBLE PRECISION NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_purchase_return_items_return ON purchase_return_items(return_id);
CREATE TABLE IF NOT EXISTS purchase_return_batch_links (
  return_id TEXT NOT NULL,
  batch_id TEXT NOT NULL,
  quantity DOUBLE PRECISION NOT NULL,
  PRIMARY KEY(return_id, batch_id)
);
CREATE TABLE IF NOT EXISTS purchase_refund_details (
  return_id TEXT PRIMARY KEY,
  amount DOUBLE PRECISION NOT NULL,
  method TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS supplier_payments (
  id TEXT PRIMARY KEY,
  supplier_id TEXT NOT NULL,
  supplier_name TEXT NOT NULL DEFAULT '',
  amount DOUBLE PRECISION NOT NULL,
  method TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  user_id TEXT NOT NULL DEFAULT '',
  user_name TEXT NOT NULL DEFAULT '',
  session_id TEXT,
  shift_id TEXT,
  business_date TEXT,
  cash_movement_id TEXT,
  timestamp TEXT NOT NULL,
  posting_day TEXT,
  closure_id TEXT
);
CREATE TABLE IF NOT EXISTS purchase_payment_allocations (
  payment_id TEXT NOT NULL,
  purchase_id TEXT NOT NULL,
  amount DOUBLE PRECISION NOT NULL,
  PRIMARY KEY(payment_id, purchase_id)
);
CREATE INDEX IF NOT EXISTS idx_purchase_payment_allocations_purchase ON purchase_payment_allocations(purchase_id);
CREATE INDEX IF NOT EXISTS idx_purchase_receipts_supplier ON purchase_receipts(supplier_id);
CREATE INDEX IF NOT EXISTS idx_supplier_payments_supplier ON supplier_payments(supplier_id);
CREATE TABLE IF NOT EXISTS purchase_credit_allocations (
  purchase_id TEXT PRIMARY KEY,
  amount DOUBLE PRECISION NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL,
  user_id TEXT NOT NULL DEFAULT ''
);
)sql"

    // Purchase orders, the supplier catalogue and purchase drafts.
    R"sql(
CREATE TABLE IF NOT EXISTS purchase_orders (
  id TEXT PRIMARY KEY,
  number TEXT NOT NULL UNIQUE,
  supplier_id TEXT NOT NULL,
  supplier_name TEXT NOT NULL,
  status TEXT NOT NULL CHECK(status IN ('draft','approved','sent','partial','closed','cancelled')),
  order_date TEXT NOT NULL,
  expected_date TEXT,
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  created_by TEXT NOT NULL DEFAULT '',
  created_by_name TEXT NOT NULL DEFAULT '',
  approved_at TEXT,
  approved_by TEXT,
  sent_at TEXT,
  closed_at TEXT,
  cancelled_at TEXT,
  cancelled_reason TEXT
);
CREATE INDEX IF NOT EXISTS idx_purchase_orders_status ON purchase_orders(status, expected_date);
CREATE TABLE IF NOT EXISTS purchase_order_lines (
  id TEXT PRIMARY KEY,
  order_id TEXT NOT NULL REFERENCES purchase_orders(id) ON DELETE CASCADE,
  line_no BIGINT NOT NULL,
  product_id TEXT NOT NULL,
  product_name TEXT NOT NULL,
  ordered_quantity DOUBLE PRECISION NOT NULL CHECK(ordered_quantity > 0),
  received_quantity DOUBLE PRECISION NOT NULL DEFAULT 0 CHECK(received_quantity >= 0),
  ordered_unit_cost DOUBLE PRECISION NOT NULL CHECK(ordered_unit_cost >= 0),
  last_received_unit_cost DOUBLE PRECISION,
  price_variance DOUBLE PRECISION NOT NULL DEFAULT 0,
  UNIQUE(order_id, line_no),
  UNIQUE(order_id, product_id)
);
CREATE INDEX IF NOT EXISTS idx_purchase_order_lines_order ON purchase_order_lines(order_id, line_no);
CREATE TABLE IF NOT EXISTS purchase_order_receipts (
  order_id TEXT NOT NULL REFERENCES purchase_orders(id),
  purchase_id TEXT NOT NULL UNIQUE REFERENCES purchase_receipts(id),
  received_at TEXT NOT NULL,
  PRIMARY KEY(order_id, purchase_id)
);
CREATE TABLE IF NOT EXISTS supplier_catalog_items (
  id TEXT PRIMARY KEY,
  supplier_id TEXT NOT NULL REFERENCES contacts(id),
  product_id TEXT NOT NULL REFERENCES products(id),
  supplier_sku TEXT NOT NULL DEFAULT '',
  units_per_pack DOUBLE PRECISION NOT NULL DEFAULT 1 CHECK(units_per_pack > 0),
  minimum_order_packs DOUBLE PRECISION NOT NULL DEFAULT 1 CHECK(minimum_order_packs > 0),
  lead_time_days BIGINT NOT NULL DEFAULT 0 CHECK(lead_time_days >= 0),
  unit_cost DOUBLE PRECISION NOT NULL DEFAULT 0 CHECK(unit_cost >= 0),
  price_valid_until TEXT,
  target_stock DOUBLE PRECISION NOT NULL DEFAULT 0 CHECK(target_stock >= 0),
  preferred BOOLEAN NOT NULL DEFAULT FALSE,
  active BOOLEAN NOT NULL DEFAULT TRUE,
  updated_at TEXT NOT NULL,
  UNIQUE(supplier_id, product_id)
);
CREATE INDEX IF NOT EXISTS idx_supplier_catalog_product ON supplier_catalog_items(product_id, active, preferred);
CREATE INDEX IF NOT EXISTS idx_supplier_catalog_supplier ON supplier_catalog_items(supplier_id, active);
CREATE TABLE IF NOT EXISTS purchase_drafts (
  id TEXT PRIMARY KEY,
  store_id TEXT NOT NULL DEFAULT '',
  user_id TEXT NOT NULL DEFAULT '',
  supplier_id TEXT,
  supplier_name TEXT,
  document_date TEXT NOT NULL DEFAULT '',
  note TEXT,
  discount DOUBLE PRECISION NOT NULL DEFAULT 0,
  amount_paid DOUBLE PRECISION NOT NULL DEFAULT 0,
  items TEXT NOT NULL DEFAULT '[]',
  updated_at TEXT NOT NULL,
  archived_at TEXT,
  archived_by TEXT NOT NULL DEFAULT ''
);
)sql"

    // Repairs.
    R"sql(
CREATE TABLE IF NOT EXISTS repair_ticket_sequences (
  scope TEXT PRIMARY KEY,
  next_number BIGINT NOT NULL CHECK(next_number > 0)
);
CREATE TABLE IF NOT EXISTS repair_tickets (
  id TEXT PRIMARY KEY,
  number TEXT NOT NULL UNIQUE,
  customer_id TEXT,
  customer_name TEXT NOT NULL,
  customer_phone TEXT NOT NULL DEFAULT '',
  device TEXT NOT NULL,
  serial TEXT NOT NULL DEFAULT '',
  fault TEXT NOT NULL DEFAULT '',
  accessories TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  quote DOUBLE PRECISION NOT NULL DEFAULT 0,
  deposit DOUBLE PRECISION NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'received',
  promised_for TEXT,
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  ready_at TEXT,
  returned_at TEXT,
  sale_id TEXT
);
CREATE INDEX IF NOT EXISTS idx_repair_tickets_status ON repair_tickets(status);
CREATE INDEX IF NOT EXISTS idx_repair_tickets_customer ON repair_tickets(customer_id);
)sql"

    // Fiscal documents, delivery notes and sales documents. The invoice-per-sale index is dropped
    // and re-created at every run so its definition is always the current one.
    R"sql(
CREATE TABLE IF NOT EXISTS sales_documents (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  status TEXT NOT NULL,
  customer_id TEXT,
  customer_name TEXT,
  items_json TEXT NOT NULL DEFAULT '[]',
  subtotal DOUBLE PRECISION NOT NULL DEFAULT 0,
  discount DOUBLE PRECISION NOT NULL DEFAULT 0,
  discount_type TEXT NOT NULL DEFAULT 'percent',
  total DOUBLE PRECISION NOT NULL DEFAULT 0,
  valid_until TEXT,
  note TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  user_id TEXT NOT NULL DEFAULT '',
  user_name TEXT NOT NULL DEFAULT '',
  converted_sale_id TEXT,
  converted_at TEXT
);
CREATE TABLE IF NOT EXISTS fiscal_sequences (
  kind TEXT NOT NULL CHECK (kind IN ('invoice','credit_note')),
  fiscal_year INTEGER NOT NULL,
  next_number BIGINT NOT NULL CHECK (next_number > 0),
  PRIMARY KEY(kind, fiscal_year)
);
CREATE TABLE IF NOT EXISTS fiscal_documents (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('invoice','credit_note')),
  number TEXT NOT NULL UNIQUE,
  status TEXT NOT NULL CHECK (status IN ('issued','void')),
  source_sale_id TEXT NOT NULL,
  original_invoice_id TEXT,
  customer_id TEXT,
  customer_name TEXT NOT NULL,
  payment_method TEXT NOT NULL,
  issued_at TEXT NOT NULL,
  issued_by TEXT NOT NULL,
  issued_by_name TEXT NOT NULL,
  voided_at TEXT,
  voided_by TEXT,
  voided_by_name TEXT,
  void_reason TEXT,
  subtotal_ht DOUBLE PRECISION NOT NULL,
  tax_total DOUBLE PRECISION NOT NULL,
  total_ttc DOUBLE PRECISION NOT NULL,
  stamp_duty DOUBLE PRECISION NOT NULL DEFAULT 0,
  seller_json TEXT NOT NULL DEFAULT '{}'
);
-- Made again only when it is missing or differs: dropping an index locks its
-- table against every reader, the backup's dump included.
DO $kr$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_index i JOIN pg_class x ON x.oid = i.indexrelid
                 WHERE i.indrelid = 'fiscal_documents'::regclass AND x.relname = 'uq_fiscal_invoice_per_sale'
                   AND i.indisunique AND i.indisvalid AND i.indnatts = 1
                   AND pg_get_indexdef(i.indexrelid, 1, false) = 'source_sale_id'
                   AND pg_get_expr(i.indpred, i.indrelid) = '(kind = ''invoice''::text)') THEN
    DROP INDEX IF EXISTS uq_fiscal_invoice_per_sale;
    CREATE UNIQUE INDEX uq_fiscal_invoice_per_sale ON fiscal_documents(source_sale_id) WHERE kind='invoice';
  END IF;
END
$kr$;
CREATE TABLE IF NOT EXISTS fiscal_document_lines (
  document_id TEXT NOT NULL REFERENCES fiscal_documents(id),
  line_no INTEGER NOT NULL,
  source_line_no INTEGER NOT NULL,
  product_id TEXT NOT NULL,
  description TEXT NOT NULL,
  quantity DOUBLE PRECISION NOT NULL,
  unit_price_ttc DOUBLE PRECISION NOT NULL,
  vat_rate DOUBLE PRECISION NOT NULL,
  subtotal_ht DOUBLE PRECISION NOT NULL,
  tax_amount DOUBLE PRECISION NOT NULL,
  total_ttc DOUBLE PRECISION NOT NULL,
  PRIMARY KEY(document_id, line_no)
);
CREATE TABLE IF NOT EXISTS fiscal_document_prints (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES fiscal_documents(id),
  print_number INTEGER NOT NULL,
  printed_at TEXT NOT NULL,
  printed_by TEXT NOT NULL,
  printed_by_name TEXT NOT NULL,
  UNIQUE(document_id, print_number)
);
CREATE TABLE IF NOT EXISTS delivery_note_sequences (
  fiscal_year INTEGER PRIMARY KEY,
  next_number BIGINT NOT NULL CHECK(next_number > 0)
);
CREATE TABLE IF NOT EXISTS delivery_notes (
  id TEXT PRIMARY KEY,
  number TEXT NOT NULL UNIQUE,
  source_sale_id TEXT NOT NULL REFERENCES sales(id),
  customer_id TEXT,
  customer_name TEXT NOT NULL,
  issued_at TEXT NOT NULL,
  issued_by TEXT NOT NULL,
  issued_by_name TEXT NOT NULL,
  seller_json TEXT NOT NULL DEFAULT '{}',
  note TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'issued' CHECK(status IN ('issued','cancelled')),
  cancelled_at TEXT,
  cancelled_by TEXT,
  cancellation_reason TEXT,
  driver TEXT,
  vehicle TEXT
);
CREATE INDEX IF NOT EXISTS idx_delivery_notes_sale ON delivery_notes(source_sale_id);
CREATE TABLE IF NOT EXISTS delivery_note_lines (
  document_id TEXT NOT NULL REFERENCES delivery_notes(id),
  line_no INTEGER NOT NULL,
  source_line_no INTEGER NOT NULL,
  product_id TEXT NOT NULL,
  description TEXT NOT NULL,
  quantity DOUBLE PRECISION NOT NULL CHECK(quantity > 0),
  unit TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(document_id, line_no),
  UNIQUE(document_id, source_line_no)
);
)sql"

    // Linked phones (only a digest of each phone's credential is stored; a removed phone keeps its
    // row so it can be told why), printing and serial devices.
    R"sql(
CREATE TABLE IF NOT EXISTS phone_devices (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  token_digest TEXT NOT NULL UNIQUE,
  user_id TEXT NOT NULL,
  user_name TEXT NOT NULL DEFAULT '',
  linked_at TEXT NOT NULL,
  last_seen_at TEXT,
  removed_at TEXT,
  removed_by TEXT,
  register_id TEXT
);
CREATE TABLE IF NOT EXISTS phone_device_people (
  device_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  signed_in_at TEXT NOT NULL,
  PRIMARY KEY(device_id, user_id)
);
CREATE TABLE IF NOT EXISTS print_jobs (
  id TEXT PRIMARY KEY,
  request_key TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  document_id TEXT NOT NULL,
  printer_destination TEXT NOT NULL,
  payload_sha256 TEXT NOT NULL,
  payload BYTEA NOT NULL,
  status TEXT NOT NULL DEFAULT 'queued' CHECK(status IN ('queued','sending','sent','failed','uncertain')),
  attempt_count BIGINT NOT NULL DEFAULT 0,
  last_error TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  sent_at TEXT,
  created_by TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_print_jobs_status ON print_jobs(status, created_at);
-- The job list reads the newest jobs by time, not every row and payload.
CREATE INDEX IF NOT EXISTS idx_print_jobs_created ON print_jobs(created_at, id);
CREATE TABLE IF NOT EXISTS serial_device_profiles (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  device_type TEXT NOT NULL CHECK(device_type IN ('scale','scanner','display')),
  port TEXT NOT NULL,
  baud_rate BIGINT NOT NULL DEFAULT 9600,
  data_bits BIGINT NOT NULL DEFAULT 8,
  stop_bits BIGINT NOT NULL DEFAULT 1,
  parity TEXT NOT NULL DEFAULT 'none',
  flow_control TEXT NOT NULL DEFAULT 'none',
  protocol TEXT NOT NULL DEFAULT 'ascii-line',
  line_ending TEXT NOT NULL DEFAULT 'crlf',
  read_timeout_ms BIGINT NOT NULL DEFAULT 1000,
  reconnect_ms BIGINT NOT NULL DEFAULT 2000,
  enabled BOOLEAN NOT NULL DEFAULT TRUE,
  last_success_at TEXT,
  last_error TEXT,
  updated_at TEXT NOT NULL
);
)sql"

    // General ledger and accounting periods.
    R"sql(
CREATE TABLE IF NOT EXISTS gl_accounts (
  code TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  account_type TEXT NOT NULL CHECK(account_type IN ('asset','liability','equity','revenue','expense')),
  system BOOLEAN NOT NULL DEFAULT TRUE,
  active BOOLEAN NOT NULL DEFAULT TRUE
);
CREATE TABLE IF NOT EXISTS gl_mappings (
  event_key TEXT PRIMARY KEY,
  debit_account TEXT NOT NULL REFERENCES gl_accounts(code),
  credit_account TEXT NOT NULL REFERENCES gl_accounts(code)
);
CREATE TABLE IF NOT EXISTS gl_manual_journals (
  id TEXT PRIMARY KEY,
  posting_date TEXT NOT NULL,
  reference TEXT NOT NULL,
  description TEXT NOT NULL,
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL,
  created_by_name TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS gl_manual_journal_lines (
  journal_id TEXT NOT NULL REFERENCES gl_manual_journals(id),
  line_no BIGINT NOT NULL,
  account_code TEXT NOT NULL REFERENCES gl_accounts(code),
  label TEXT NOT NULL,
  debit DOUBLE PRECISION NOT NULL DEFAULT 0,
  credit DOUBLE PRECISION NOT NULL DEFAULT 0,
  PRIMARY KEY(journal_id, line_no),
  CHECK((debit > 0 AND credit = 0) OR (credit > 0 AND debit = 0))
);
CREATE TABLE IF NOT EXISTS accounting_periods (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  start_date TEXT NOT NULL,
  end_date TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('open', 'final')),
  opened_at TEXT NOT NULL,
  opened_by TEXT NOT NULL,
  opened_by_name TEXT NOT NULL,
  closed_at TEXT,
  closed_by TEXT,
  closed_by_name TEXT,
  note TEXT NOT NULL DEFAULT '',
  opening_inventory_value DOUBLE PRECISION NOT NULL DEFAULT 0,
  closing_inventory_value DOUBLE PRECISION,
  opening_customer_receivables DOUBLE PRECISION NOT NULL DEFAULT 0,
  closing_customer_receivables DOUBLE PRECISION,
  opening_supplier_payables DOUBLE PRECISION NOT NULL DEFAULT 0,
  closing_supplier_payables DOUBLE PRECISION,
  opening_cash_total DOUBLE PRECISION NOT NULL DEFAULT 0,
  closing_cash_total DOUBLE PRECISION,
  sales_revenue DOUBLE PRECISION,
  cost_of_goods_sold DOUBLE PRECISION,
  gross_profit DOUBLE PRECISION,
  expenses DOUBLE PRECISION,
  net_profit DOUBLE PRECISION,
  sale_count BIGINT NOT NULL DEFAULT 0,
  expense_count BIGINT NOT NULL DEFAULT 0,
  UNIQUE(start_date, end_date)
);
CREATE UNIQUE INDEX IF NOT EXISTS uq_accounting_period_open ON accounting_periods(state) WHERE state='open';
CREATE TABLE IF NOT EXISTS accounting_period_inventory (
  period_id TEXT NOT NULL REFERENCES accounting_periods(id),
  phase TEXT NOT NULL CHECK (phase IN ('opening', 'closing')),
  product_id TEXT NOT NULL,
  product_name TEXT NOT NULL,
  quantity DOUBLE PRECISION NOT NULL,
  unit_cost DOUBLE PRECISION NOT NULL,
  value DOUBLE PRECISION NOT NULL,
  PRIMARY KEY(period_id, phase, product_id)
);
CREATE TABLE IF NOT EXISTS accounting_period_balances (
  period_id TEXT NOT NULL REFERENCES accounting_periods(id),
  phase TEXT NOT NULL CHECK (phase IN ('opening', 'closing')),
  kind TEXT NOT NULL CHECK (kind IN ('customer', 'supplier', 'cash')),
  entity_id TEXT NOT NULL,
  entity_name TEXT NOT NULL,
  subkind TEXT,
  amount DOUBLE PRECISION NOT NULL,
  PRIMARY KEY(period_id, phase, kind, entity_id)
);
CREATE TABLE IF NOT EXISTS accounting_period_sources (
  period_id TEXT NOT NULL REFERENCES accounting_periods(id),
  kind TEXT NOT NULL CHECK (kind IN ('sale', 'expense')),
  source_id TEXT NOT NULL,
  posting_day TEXT NOT NULL,
  label TEXT NOT NULL,
  amount DOUBLE PRECISION NOT NULL,
  cost DOUBLE PRECISION NOT NULL DEFAULT 0,
  net DOUBLE PRECISION NOT NULL,
  PRIMARY KEY(period_id, kind, source_id)
);
)sql"

    // VAT ledger and bank reconciliation.
    R"sql(
CREATE TABLE IF NOT EXISTS vat_periods (
  id TEXT PRIMARY KEY,
  start_date TEXT NOT NULL,
  end_date TEXT NOT NULL,
  status TEXT NOT NULL CHECK(status='filed'),
  filed_at TEXT NOT NULL,
  filed_by TEXT NOT NULL,
  filed_by_name TEXT NOT NULL,
  output_tax DOUBLE PRECISION NOT NULL,
  input_tax DOUBLE PRECISION NOT NULL,
  adjustment_tax DOUBLE PRECISION NOT NULL,
  net_tax DOUBLE PRECISION NOT NULL,
  UNIQUE(start_date, end_date)
);
CREATE TABLE IF NOT EXISTS vat_period_lines (
  period_id TEXT NOT NULL REFERENCES vat_periods(id),
  line_no BIGINT NOT NULL,
  direction TEXT NOT NULL,
  source_kind TEXT NOT NULL,
  source_id TEXT NOT NULL,
  source_number TEXT NOT NULL,
  posting_date TEXT NOT NULL,
  description TEXT NOT NULL,
  vat_rate DOUBLE PRECISION NOT NULL,
  taxable_amount DOUBLE PRECISION NOT NULL,
  tax_amount DOUBLE PRECISION NOT NULL,
  total_amount DOUBLE PRECISION NOT NULL,
  PRIMARY KEY(period_id, line_no)
);
CREATE TABLE IF NOT EXISTS vat_adjustments (
  id TEXT PRIMARY KEY,
  posting_date TEXT NOT NULL,
  direction TEXT NOT NULL CHECK(direction IN ('output','input')),
  vat_rate DOUBLE PRECISION NOT NULL CHECK(vat_rate >= 0),
  taxable_amount DOUBLE PRECISION NOT NULL,
  tax_amount DOUBLE PRECISION NOT NULL,
  description TEXT NOT NULL,
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL,
  created_by_name TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS bank_accounts (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  ledger_account_code TEXT NOT NULL REFERENCES gl_accounts(code),
  active BOOLEAN NOT NULL DEFAULT TRUE
);
CREATE TABLE IF NOT EXISTS bank_statements (
  id TEXT PRIMARY KEY,
  bank_account_id TEXT NOT NULL REFERENCES bank_accounts(id),
  start_date TEXT NOT NULL,
  end_date TEXT NOT NULL,
  opening_balance DOUBLE PRECISION NOT NULL,
  closing_balance DOUBLE PRECISION NOT NULL,
  file_name TEXT NOT NULL,
  file_sha256 TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open' CHECK(status IN ('open','final')),
  imported_at TEXT NOT NULL,
  imported_by TEXT NOT NULL,
  imported_by_name TEXT NOT NULL,
  finalized_at TEXT,
  finalized_by TEXT,
  finalized_by_name TEXT,
  UNIQUE(bank_account_id, file_sha256)
);
CREATE TABLE IF NOT EXISTS bank_statement_lines (
  id TEXT PRIMARY KEY,
  statement_id TEXT NOT NULL REFERENCES bank_statements(id),
  line_no BIGINT NOT NULL,
  transaction_date TEXT NOT NULL,
  reference TEXT NOT NULL,
  description TEXT NOT NULL,
  amount DOUBLE PRECISION NOT NULL,
  UNIQUE(statement_id, line_no)
);
CREATE TABLE IF NOT EXISTS bank_statement_matches (
  id TEXT PRIMARY KEY,
  statement_line_id TEXT NOT NULL REFERENCES bank_statement_lines(id),
  journal_id TEXT NOT NULL,
  amount DOUBLE PRECISION NOT NULL,
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL,
  created_by_name TEXT NOT NULL
);
)sql"

    // Staff, attendance and payroll.
    R"sql(
CREATE TABLE IF NOT EXISTS employees (
  id TEXT PRIMARY KEY,
  employee_number TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  job_title TEXT NOT NULL DEFAULT '',
  employment_start TEXT NOT NULL,
  employment_end TEXT,
  pay_basis TEXT NOT NULL CHECK(pay_basis IN ('monthly','daily','hourly')),
  base_rate DOUBLE PRECISION NOT NULL CHECK(base_rate >= 0),
  linked_user_id TEXT,
  active BOOLEAN NOT NULL DEFAULT TRUE,
  photo_data TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  pay_decided BOOLEAN NOT NULL DEFAULT FALSE,
  track_arrivals BOOLEAN NOT NULL DEFAULT TRUE,
  expected_arrival TEXT
);
CREATE TABLE IF NOT EXISTS attendance_entries (
  id TEXT PRIMARY KEY,
  employee_id TEXT NOT NULL REFERENCES employees(id),
  employee_name TEXT NOT NULL,
  clock_in TEXT NOT NULL,
  clock_out TEXT,
  note TEXT NOT NULL DEFAULT '',
  created_by TEXT NOT NULL,
  created_by_name TEXT NOT NULL,
  corrected_at TEXT,
  corrected_by_name TEXT,
  past_reason TEXT,
  recorded_at TEXT,
  late_minutes BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_attendance_employee_time ON attendance_entries(employee_id, clock_in);
-- The team board reads this month's entries of everyone and every open one:
-- both through an index, so its cost follows the month, not the history.
CREATE INDEX IF NOT EXISTS idx_attendance_clock_in ON attendance_entries(clock_in);
CREATE INDEX IF NOT EXISTS idx_attendance_open ON attendance_entries(clock_out) WHERE clock_out IS NULL;
-- One person's open entry, whether they have one and since when, without
-- walking their years of closed ones.
CREATE INDEX IF NOT EXISTS idx_attendance_open_employee ON attendance_entries(employee_id, clock_in)
  WHERE clock_out IS NULL;
CREATE TABLE IF NOT EXISTS attendance_corrections (
  id TEXT PRIMARY KEY,
  attendance_id TEXT NOT NULL REFERENCES attendance_entries(id),
  old_clock_in TEXT NOT NULL,
  old_clock_out TEXT,
  new_clock_in TEXT NOT NULL,
  new_clock_out TEXT,
  reason TEXT NOT NULL,
  approved_by TEXT NOT NULL,
  approved_by_name TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS employee_absences (
  id TEXT PRIMARY KEY,
  employee_id TEXT NOT NULL REFERENCES employees(id),
  employee_name TEXT NOT NULL,
  absence_date TEXT NOT NULL,
  kind TEXT NOT NULL,
  paid BOOLEAN NOT NULL DEFAULT FALSE,
  deduction DOUBLE PRECISION NOT NULL DEFAULT 0,
  note TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'approved',
  approved_at TEXT,
  approved_by_name TEXT,
  payroll_period_id TEXT
);
CREATE INDEX IF NOT EXISTS idx_employee_absence_date ON employee_absences(employee_id, absence_date);
-- Everyone's absences of a month, and the absences a pay period holds: each
-- through an index, so the board and the pay cost the month, not the history.
CREATE INDEX IF NOT EXISTS idx_employee_absence_day ON employee_absences(absence_date);
CREATE INDEX IF NOT EXISTS idx_employee_absence_period ON employee_absences(payroll_period_id, employee_id)
  WHERE payroll_period_id IS NOT NULL;
CREATE TABLE IF NOT EXISTS staff_remarks (
  id TEXT PRIMARY KEY,
  employee_id TEXT NOT NULL REFERENCES employees(id),
  remark_date TEXT NOT NULL,
  body TEXT NOT NULL,
  created_by TEXT NOT NULL,
  created_by_name TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_staff_remarks_employee ON staff_remarks(employee_id, remark_date);
CREATE TABLE IF NOT EXISTS payroll_periods (
  id TEXT PRIMARY KEY,
  period_number TEXT NOT NULL UNIQUE,
  start_date TEXT NOT NULL,
  end_date TEXT NOT NULL,
  status TEXT NOT NULL CHECK(status IN ('draft','approved','paid')),
  approved_at TEXT,
  approved_by TEXT,
  approved_by_name TEXT,
  paid_at TEXT,
  paid_by TEXT,
  paid_by_name TEXT,
  payment_location_id TEXT,
  total_net DOUBLE PRECISION NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS payroll_entries (
  period_id TEXT NOT NULL REFERENCES payroll_periods(id),
  employee_id TEXT NOT NULL REFERENCES employees(id),
  employee_number TEXT NOT NULL,
  employee_name TEXT NOT NULL,
  job_title TEXT NOT NULL DEFAULT '',
  pay_basis TEXT NOT NULL,
  units DOUBLE PRECISION NOT NULL,
  base_rate DOUBLE PRECISION NOT NULL,
  base_pay DOUBLE PRECISION NOT NULL,
  allowances DOUBLE PRECISION NOT NULL DEFAULT 0,
  deductions DOUBLE PRECISION NOT NULL DEFAULT 0,
  net_pay DOUBLE PRECISION NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  expense_id TEXT,
  absence_deductions DOUBLE PRECISION,
  manual_deductions DOUBLE PRECISION,
  payment_id TEXT,
  advances DOUBLE PRECISION NOT NULL DEFAULT 0,
  decided_at TEXT,
  decided_by_name TEXT,
  PRIMARY KEY(period_id, employee_id)
);
CREATE TABLE IF NOT EXISTS staff_payments (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK(kind IN ('salary','advance')),
  employee_id TEXT NOT NULL REFERENCES employees(id),
  employee_name TEXT NOT NULL,
  period_id TEXT,
  amount DOUBLE PRECISION NOT NULL CHECK(amount >= 0),
  location_id TEXT,
  register_id TEXT,
  expense_id TEXT,
  paid_at TEXT NOT NULL,
  paid_by TEXT NOT NULL,
  paid_by_name TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  cancelled_at TEXT,
  cancelled_by_name TEXT,
  cancel_reason TEXT,
  reversal_expense_id TEXT
);
CREATE INDEX IF NOT EXISTS idx_staff_payments_employee ON staff_payments(employee_id, paid_at);
CREATE INDEX IF NOT EXISTS idx_staff_payments_location ON staff_payments(location_id);
)sql"

    // Expenses, recurring charges and notifications.
    R"sql(
CREATE TABLE IF NOT EXISTS expenses (
  id TEXT PRIMARY KEY,
  timestamp TEXT NOT NULL,
  business_date TEXT NOT NULL,
  category TEXT NOT NULL,
  amount DOUBLE PRECISION NOT NULL CHECK (amount > 0),
  payment_method TEXT NOT NULL CHECK (payment_method IN ('cash', 'card', 'bank')),
  note TEXT NOT NULL DEFAULT '',
  supplier_id TEXT REFERENCES contacts(id),
  supplier_name TEXT,
  user_id TEXT NOT NULL,
  user_name TEXT NOT NULL,
  register_id TEXT,
  session_id TEXT,
  shift_id TEXT,
  cash_movement_id TEXT UNIQUE REFERENCES cash_movements(id),
  posting_day TEXT,
  closure_id TEXT,
  reversal_of TEXT REFERENCES expenses(id),
  reversed_by TEXT,
  reversal_reason TEXT
);
CREATE INDEX IF NOT EXISTS idx_expenses_business_date ON expenses(business_date, timestamp DESC);
CREATE TABLE IF NOT EXISTS expense_attachments (
  id TEXT PRIMARY KEY,
  expense_id TEXT NOT NULL REFERENCES expenses(id),
  file_name TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  byte_size BIGINT NOT NULL CHECK (byte_size > 0),
  sha256 TEXT NOT NULL,
  content BYTEA NOT NULL,
  uploaded_at TEXT NOT NULL,
  uploaded_by TEXT NOT NULL,
  uploaded_by_name TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_expense_attachments_expense ON expense_attachments(expense_id);
CREATE TABLE IF NOT EXISTS recurring_charges (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  category TEXT NOT NULL,
  supplier_id TEXT REFERENCES contacts(id),
  supplier_name TEXT,
  amount DOUBLE PRECISION NOT NULL CHECK (amount > 0),
  payment_method TEXT NOT NULL CHECK (payment_method IN ('cash', 'card', 'bank')),
  frequency TEXT NOT NULL CHECK (frequency IN ('weekly', 'monthly', 'quarterly', 'yearly')),
  interval_count BIGINT NOT NULL DEFAULT 1 CHECK (interval_count > 0),
  start_date TEXT NOT NULL,
  end_date TEXT,
  note TEXT NOT NULL DEFAULT '',
  active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL DEFAULT '',
  created_by_name TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS recurring_charge_occurrences (
  id TEXT PRIMARY KEY,
  charge_id TEXT NOT NULL REFERENCES recurring_charges(id),
  due_date TEXT NOT NULL,
  amount_due DOUBLE PRECISION NOT NULL CHECK (amount_due > 0),
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'cancelled')),
  cancelled_reason TEXT,
  generated_at TEXT NOT NULL,
  UNIQUE(charge_id, due_date)
);
CREATE TABLE IF NOT EXISTS recurring_charge_payments (
  id TEXT PRIMARY KEY,
  occurrence_id TEXT NOT NULL REFERENCES recurring_charge_occurrences(id),
  expense_id TEXT NOT NULL REFERENCES expenses(id),
  amount DOUBLE PRECISION NOT NULL CHECK (amount > 0),
  paid_at TEXT NOT NULL,
  user_id TEXT NOT NULL DEFAULT '',
  user_name TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_recurring_payments_occurrence ON recurring_charge_payments(occurrence_id);
CREATE TABLE IF NOT EXISTS app_notifications (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  message TEXT NOT NULL,
  level TEXT NOT NULL DEFAULT 'info',
  created_at TEXT NOT NULL,
  visible_from TEXT,
  visible_until TEXT,
  created_by_name TEXT NOT NULL DEFAULT '',
  source_kind TEXT NOT NULL DEFAULT 'manual',
  source_id TEXT,
  archived_at TEXT
);
CREATE TABLE IF NOT EXISTS notification_reads (
  notification_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  read_at TEXT NOT NULL,
  PRIMARY KEY(notification_id, user_id)
);
CREATE INDEX IF NOT EXISTS idx_app_notifications_visibility ON app_notifications(archived_at, visible_from, visible_until);
CREATE INDEX IF NOT EXISTS idx_notification_reads_user ON notification_reads(user_id);
)sql"

    // Ledger seeds: the chart of accounts, the posting map and the default bank account. Existing
    // rows are left as they are.
    R"sql(
INSERT INTO gl_accounts (code, name, account_type) VALUES
  ('101000', 'Caisse', 'asset'),
  ('102000', 'Banque / carte', 'asset'),
  ('120000', 'Créances clients', 'asset'),
  ('300000', 'Stock marchandises', 'asset'),
  ('401000', 'Fournisseurs', 'liability'),
  ('445600', 'TVA déductible', 'asset'),
  ('445700', 'TVA collectée', 'liability'),
  ('447000', 'Droit de timbre à reverser', 'liability'),
  ('600000', 'Coût des marchandises vendues', 'expense'),
  ('610000', 'Charges d’exploitation', 'expense'),
  ('700000', 'Ventes de marchandises', 'revenue'),
  ('709000', 'Retours et rabais sur ventes', 'revenue'),
  ('890000', 'Compte d’équilibrage / ouverture', 'equity')
  ON CONFLICT (code) DO NOTHING;
INSERT INTO gl_mappings (event_key, debit_account, credit_account) VALUES
  ('sale_cash', '101000', '700000'),
  ('sale_card', '102000', '700000'),
  ('sale_credit', '120000', '700000'),
  ('purchase_credit', '300000', '401000'),
  ('expense_cash', '610000', '101000'),
  ('expense_bank', '610000', '102000'),
  ('supplier_payment_cash', '401000', '101000'),
  ('supplier_payment_bank', '401000', '102000')
  ON CONFLICT (event_key) DO NOTHING;
INSERT INTO bank_accounts (id, name, ledger_account_code) VALUES ('bank-main', 'Banque / carte', '102000')
  ON CONFLICT (id) DO NOTHING;
)sql"

    // Guards: paid payroll.
    R"sql(
CREATE OR REPLACE FUNCTION reject_paid_payroll_mutation() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  IF OLD.status = 'paid' THEN
    RAISE EXCEPTION 'paid payroll is immutable';
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END;
$fn$;
CREATE OR REPLACE TRIGGER payroll_periods_immutable BEFORE UPDATE OR DELETE ON payroll_periods FOR EACH ROW EXECUTE FUNCTION reject_paid_payroll_mutation();
CREATE OR REPLACE FUNCTION reject_paid_payslip_mutation() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  IF EXISTS (SELECT 1 FROM payroll_periods p WHERE p.id = OLD.period_id AND p.status = 'paid') THEN
    RAISE EXCEPTION 'paid payslips are immutable';
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END;
$fn$;
CREATE OR REPLACE TRIGGER payroll_entries_immutable BEFORE UPDATE OR DELETE ON payroll_entries FOR EACH ROW EXECUTE FUNCTION reject_paid_payslip_mutation();
)sql"

    // Guards: assembly documents and accounting periods.
    R"sql(
CREATE OR REPLACE FUNCTION reject_assembly_document_mutation() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  RAISE EXCEPTION 'assembly documents are immutable';
END;
$fn$;
CREATE OR REPLACE TRIGGER assembly_documents_immutable BEFORE UPDATE OR DELETE ON assembly_documents FOR EACH ROW EXECUTE FUNCTION reject_assembly_document_mutation();
CREATE OR REPLACE TRIGGER assembly_document_lines_immutable BEFORE UPDATE OR DELETE ON assembly_document_lines FOR EACH ROW EXECUTE FUNCTION reject_assembly_document_mutation();
CREATE OR REPLACE FUNCTION reject_final_accounting_period_mutation() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  IF TG_OP = 'DELETE' OR OLD.state = 'final' THEN
    RAISE EXCEPTION 'final accounting periods are immutable';
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END;
$fn$;
CREATE OR REPLACE TRIGGER accounting_periods_immutable BEFORE UPDATE OR DELETE ON accounting_periods FOR EACH ROW EXECUTE FUNCTION reject_final_accounting_period_mutation();
CREATE OR REPLACE FUNCTION reject_accounting_snapshot_mutation() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  RAISE EXCEPTION 'accounting snapshots are immutable';
END;
$fn$;
CREATE OR REPLACE TRIGGER accounting_period_inventory_immutable BEFORE UPDATE OR DELETE ON accounting_period_inventory FOR EACH ROW EXECUTE FUNCTION reject_accounting_snapshot_mutation();
CREATE OR REPLACE TRIGGER accounting_period_balances_immutable BEFORE UPDATE OR DELETE ON accounting_period_balances FOR EACH ROW EXECUTE FUNCTION reject_accounting_snapshot_mutation();
CREATE OR REPLACE TRIGGER accounting_period_sources_immutable BEFORE UPDATE OR DELETE ON accounting_period_sources FOR EACH ROW EXECUTE FUNCTION reject_accounting_snapshot_mutation();
)sql"

    // Guards: purchase attachments, customer returns and exchanges.
    R"sql(
CREATE OR REPLACE FUNCTION reject_purchase_attachment_change() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  RAISE EXCEPTION 'purchase attachments are immutable';
END;
$fn$;
CREATE OR REPLACE TRIGGER purchase_attachments_no_change BEFORE UPDATE OR DELETE ON purchase_attachments FOR EACH ROW EXECUTE FUNCTION reject_purchase_attachment_change();
CREATE OR REPLACE FUNCTION reject_customer_return_change() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  RAISE EXCEPTION 'customer returns are append-only';
END;
$fn$;
CREATE OR REPLACE TRIGGER customer_returns_no_change BEFORE UPDATE OR DELETE ON customer_returns FOR EACH ROW EXECUTE FUNCTION reject_customer_return_change();
CREATE OR REPLACE TRIGGER customer_return_lines_no_change BEFORE UPDATE OR DELETE ON customer_return_lines FOR EACH ROW EXECUTE FUNCTION reject_customer_return_change();
CREATE OR REPLACE TRIGGER customer_exchanges_no_change BEFORE UPDATE OR DELETE ON customer_exchanges FOR EACH ROW EXECUTE FUNCTION reject_customer_return_change();
)sql"

    // Guards: fiscal documents and delivery notes. An issued document may only be voided (a note
    // cancelled), with who, when and why.
    R"sql(
CREATE OR REPLACE FUNCTION guard_fiscal_document_mutation() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  IF OLD.status <> 'issued' OR NEW.status <> 'void'
     OR NEW.id IS DISTINCT FROM OLD.id OR NEW.kind IS DISTINCT FROM OLD.kind OR NEW.number IS DISTINCT FROM OLD.number
     OR NEW.source_sale_id IS DISTINCT FROM OLD.source_sale_id OR NEW.original_invoice_id IS DISTINCT FROM OLD.original_invoice_id OR NEW.customer_id IS DISTINCT FROM OLD.customer_id
     OR NEW.customer_name IS DISTINCT FROM OLD.customer_name OR NEW.payment_method IS DISTINCT FROM OLD.payment_method OR NEW.issued_at IS DISTINCT FROM OLD.issued_at
     OR NEW.issued_by IS DISTINCT FROM OLD.issued_by OR NEW.issued_by_name IS DISTINCT FROM OLD.issued_by_name OR NEW.subtotal_ht IS DISTINCT FROM OLD.subtotal_ht
     OR NEW.tax_total IS DISTINCT FROM OLD.tax_total OR NEW.total_ttc IS DISTINCT FROM OLD.total_ttc OR NEW.seller_json IS DISTINCT FROM OLD.seller_json
     OR NEW.stamp_duty IS DISTINCT FROM OLD.stamp_duty
     OR NEW.void_reason IS NULL OR NEW.voided_at IS NULL OR NEW.voided_by IS NULL OR NEW.voided_by_name IS NULL THEN
    RAISE EXCEPTION 'invalid fiscal document mutation';
  END IF;
  RETURN NEW;
END;
$fn$;
CREATE OR REPLACE TRIGGER fiscal_documents_guard_update BEFORE UPDATE ON fiscal_documents FOR EACH ROW EXECUTE FUNCTION guard_fiscal_document_mutation();
CREATE OR REPLACE FUNCTION reject_fiscal_immutable_change() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  RAISE EXCEPTION 'fiscal records are immutable';
END;
$fn$;
CREATE OR REPLACE TRIGGER fiscal_documents_no_delete BEFORE DELETE ON fiscal_documents FOR EACH ROW EXECUTE FUNCTION reject_fiscal_immutable_change();
CREATE OR REPLACE TRIGGER fiscal_document_lines_no_change BEFORE UPDATE OR DELETE ON fiscal_document_lines FOR EACH ROW EXECUTE FUNCTION reject_fiscal_immutable_change();
CREATE OR REPLACE TRIGGER fiscal_document_prints_no_change BEFORE UPDATE OR DELETE ON fiscal_document_prints FOR EACH ROW EXECUTE FUNCTION reject_fiscal_immutable_change();
CREATE OR REPLACE FUNCTION guard_delivery_note_mutation() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  IF OLD.status <> 'issued' OR NEW.status <> 'cancelled'
     OR NEW.id IS DISTINCT FROM OLD.id OR NEW.number IS DISTINCT FROM OLD.number OR NEW.source_sale_id IS DISTINCT FROM OLD.source_sale_id
     OR NEW.customer_id IS DISTINCT FROM OLD.customer_id OR NEW.customer_name IS DISTINCT FROM OLD.customer_name OR NEW.issued_at IS DISTINCT FROM OLD.issued_at
     OR NEW.issued_by IS DISTINCT FROM OLD.issued_by OR NEW.issued_by_name IS DISTINCT FROM OLD.issued_by_name OR NEW.seller_json IS DISTINCT FROM OLD.seller_json
     OR NEW.note IS DISTINCT FROM OLD.note
     OR NEW.cancelled_at IS NULL OR NEW.cancelled_by IS NULL OR NEW.cancellation_reason IS NULL THEN
    RAISE EXCEPTION 'invalid delivery note mutation';
  END IF;
  RETURN NEW;
END;
$fn$;
CREATE OR REPLACE TRIGGER delivery_notes_guard_update BEFORE UPDATE ON delivery_notes FOR EACH ROW EXECUTE FUNCTION guard_delivery_note_mutation();
CREATE OR REPLACE TRIGGER delivery_notes_no_delete BEFORE DELETE ON delivery_notes FOR EACH ROW EXECUTE FUNCTION reject_fiscal_immutable_change();
CREATE OR REPLACE TRIGGER delivery_note_lines_no_change BEFORE UPDATE OR DELETE ON delivery_note_lines FOR EACH ROW EXECUTE FUNCTION reject_fiscal_immutable_change();
CREATE OR REPLACE FUNCTION guard_fiscal_sequence() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  IF TG_OP = 'DELETE' THEN
    RAISE EXCEPTION 'fiscal numbering cannot go back';
  END IF;
  IF NEW.fiscal_year IS DISTINCT FROM OLD.fiscal_year OR NOT (NEW.next_number > OLD.next_number)
     OR (TG_TABLE_NAME = 'fiscal_sequences' AND to_jsonb(NEW)->>'kind' IS DISTINCT FROM to_jsonb(OLD)->>'kind') THEN
    RAISE EXCEPTION 'fiscal numbering cannot go back';
  END IF;
  RETURN NEW;
END;
$fn$;
CREATE OR REPLACE TRIGGER fiscal_sequences_only_grow BEFORE UPDATE OR DELETE ON fiscal_sequences FOR EACH ROW EXECUTE FUNCTION guard_fiscal_sequence();
CREATE OR REPLACE TRIGGER delivery_note_sequences_only_grow BEFORE UPDATE OR DELETE ON delivery_note_sequences FOR EACH ROW EXECUTE FUNCTION guard_fiscal_sequence();
)sql"

    // Guards: expense attachments, VAT and the general ledger.
    R"sql(
CREATE OR REPLACE FUNCTION reject_expense_attachment_change() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  RAISE EXCEPTION 'expense attachments are immutable';
END;
$fn$;
CREATE OR REPLACE TRIGGER expense_attachments_no_change BEFORE UPDATE OR DELETE ON expense_attachments FOR EACH ROW EXECUTE FUNCTION reject_expense_attachment_change();
CREATE OR REPLACE FUNCTION reject_vat_immutable_change() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  RAISE EXCEPTION 'VAT records are immutable';
END;
$fn$;
CREATE OR REPLACE TRIGGER vat_adjustments_no_change BEFORE UPDATE OR DELETE ON vat_adjustments FOR EACH ROW EXECUTE FUNCTION reject_vat_immutable_change();
CREATE OR REPLACE TRIGGER vat_periods_no_change BEFORE UPDATE OR DELETE ON vat_periods FOR EACH ROW EXECUTE FUNCTION reject_vat_immutable_change();
CREATE OR REPLACE TRIGGER vat_period_lines_no_change BEFORE UPDATE OR DELETE ON vat_period_lines FOR EACH ROW EXECUTE FUNCTION reject_vat_immutable_change();
CREATE OR REPLACE FUNCTION reject_gl_posted_change() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  RAISE EXCEPTION 'posted journals are immutable';
END;
$fn$;
CREATE OR REPLACE TRIGGER gl_manual_journals_no_change BEFORE UPDATE OR DELETE ON gl_manual_journals FOR EACH ROW EXECUTE FUNCTION reject_gl_posted_change();
CREATE OR REPLACE TRIGGER gl_manual_lines_no_change BEFORE UPDATE OR DELETE ON gl_manual_journal_lines FOR EACH ROW EXECUTE FUNCTION reject_gl_posted_change();
)sql"

    // Guards: final bank reconciliations. A trigger of an older layout,
    // bank_statements_final_delete, is dropped.
    R"sql(
CREATE OR REPLACE FUNCTION reject_final_bank_statement_change() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  IF OLD.status = 'final' THEN
    RAISE EXCEPTION 'final bank reconciliation is immutable';
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END;
$fn$;
-- An earlier program's trigger, now part of the one below. Dropped only where
-- it is still there: DROP TRIGGER locks the table against every reader, the
-- backup's dump included, even when there is nothing to drop.
DO $kr$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = 'bank_statements'::regclass
             AND tgname = 'bank_statements_final_delete') THEN
    DROP TRIGGER bank_statements_final_delete ON bank_statements;
  END IF;
END
$kr$;
CREATE OR REPLACE TRIGGER bank_statements_final_change BEFORE UPDATE OR DELETE ON bank_statements FOR EACH ROW EXECUTE FUNCTION reject_final_bank_statement_change();
CREATE OR REPLACE FUNCTION reject_final_bank_line_change() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  IF EXISTS (SELECT 1 FROM bank_statements s
             WHERE s.id = CASE WHEN TG_OP = 'INSERT' THEN NEW.statement_id ELSE OLD.statement_id END
               AND s.status = 'final') THEN
    RAISE EXCEPTION 'final bank reconciliation is immutable';
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END;
$fn$;
CREATE OR REPLACE TRIGGER bank_lines_final_change BEFORE INSERT OR UPDATE OR DELETE ON bank_statement_lines FOR EACH ROW EXECUTE FUNCTION reject_final_bank_line_change();
CREATE OR REPLACE FUNCTION reject_final_bank_match_change() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  IF EXISTS (SELECT 1 FROM bank_statement_lines l JOIN bank_statements s ON s.id = l.statement_id
             WHERE l.id = CASE WHEN TG_OP = 'INSERT' THEN NEW.statement_line_id ELSE OLD.statement_line_id END
               AND s.status = 'final') THEN
    RAISE EXCEPTION 'final bank reconciliation is immutable';
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END;
$fn$;
CREATE OR REPLACE TRIGGER bank_matches_final_change BEFORE INSERT OR UPDATE OR DELETE ON bank_statement_matches FOR EACH ROW EXECUTE FUNCTION reject_final_bank_match_change();
)sql"

    // Guards: day closures and cash transfers are append-only.
    R"sql(
CREATE OR REPLACE FUNCTION reject_closure_mutation() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  RAISE EXCEPTION 'closure records are append-only';
END;
$fn$;
CREATE OR REPLACE TRIGGER closures_no_update BEFORE UPDATE ON closures FOR EACH ROW EXECUTE FUNCTION reject_closure_mutation();
CREATE OR REPLACE TRIGGER closures_no_delete BEFORE DELETE ON closures FOR EACH ROW EXECUTE FUNCTION reject_closure_mutation();
CREATE OR REPLACE TRIGGER closure_registers_no_update BEFORE UPDATE ON closure_registers FOR EACH ROW EXECUTE FUNCTION reject_closure_mutation();
CREATE OR REPLACE TRIGGER closure_registers_no_delete BEFORE DELETE ON closure_registers FOR EACH ROW EXECUTE FUNCTION reject_closure_mutation();
CREATE OR REPLACE FUNCTION reject_cash_transfer_mutation() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
  RAISE EXCEPTION 'cash_transfers is append-only';
END;
$fn$;
CREATE OR REPLACE TRIGGER cash_transfers_no_update BEFORE UPDATE ON cash_transfers FOR EACH ROW EXECUTE FUNCTION reject_cash_transfer_mutation();
CREATE OR REPLACE TRIGGER cash_transfers_no_delete BEFORE DELETE ON cash_transfers FOR EACH ROW EXECUTE FUNCTION reject_cash_transfer_mutation();
CREATE INDEX IF NOT EXISTS idx_cash_movements_unsealed ON cash_movements(closure_id) WHERE closure_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_expenses_unsealed ON expenses(closure_id) WHERE closure_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_sales_unsealed ON sales(closure_id) WHERE closure_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_supplier_payments_unsealed ON supplier_payments(closure_id) WHERE closure_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_purchase_receipts_unsealed ON purchase_receipts(closure_id) WHERE closure_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_purchase_returns_unsealed ON purchase_returns(closure_id) WHERE closure_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_shifts_unsealed ON shifts(closure_id) WHERE closure_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_work_sessions_unsealed ON work_sessions(closure_id) WHERE closure_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_shifts_day ON shifts(business_date, register_id);
CREATE INDEX IF NOT EXISTS idx_work_sessions_day ON work_sessions(business_date, register_id);
CREATE INDEX IF NOT EXISTS idx_pending_handovers_day ON pending_handovers(business_date, register_id);
CREATE INDEX IF NOT EXISTS idx_customer_returns_day ON customer_returns(business_date, register_id);
)sql";

}  // namespace

// The view points at a literal that lives as long as the program, so callers may keep it without
// copying. The text can be run again on a database that already has it: tables and indexes are
// skipped when present, the invoice index is rebuilt only if it differs, seeds use ON CONFLICT DO
// NOTHING, and functions and triggers are replaced. An account renamed by the shop, say code
// 101000, therefore keeps its new name, while a seeded row that was deleted comes back at the next
// run.
std::string_view postgres_schema_script() { return kScript; }

}  // namespace kr::db
