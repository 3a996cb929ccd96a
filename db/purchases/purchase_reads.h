#pragma once
// The read side of purchasing: posted purchases with their lines and
// balance parts, the kept versions of corrected purchases, returns to
// suppliers with their refunds, and supplier payments with their
// allocations. Nothing here writes.
//
// Each list runs a fixed set of statements inside one read transaction,
// however long the list: rows and their lines, then the sums grouped by
// purchase. So a list never mixes lines from before a write with sums from
// after it.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/purchases/purchase_list_records.h"

namespace kr::purchases {

// Every purchase receipt, newest first by the stored text of created_at,
// then by id descending. created_at goes through parse_timestamp_text (a
// count of seconds becomes RFC 3339 with +00:00); a NULL document date is
// that created_at; NULL user id and name are empty texts. Terms, balance
// parts, returnable quantities and status as purchase_balances.h says. A
// stored terms payload that does not read fails the whole list.
std::vector<Purchase> load_purchase_receipts(db::DbState& db);

// The one purchase of that id in the same form, read on the caller's
// connection (its transaction, if any); none when there is no such receipt.
std::optional<Purchase> load_purchase_receipt(db::Connection& c, const std::string& purchase_id);

// The receipts of one supplier (supplier_id equal to that text) in the same
// form and order, on the caller's connection.
std::vector<Purchase> load_supplier_receipts(db::Connection& c, const std::string& supplier_id);

// The versions of one purchase, highest first; or, without an id, the 500
// most recent versions of all purchases.
std::vector<PurchaseVersion> purchase_versions_read(db::DbState& db, const std::optional<std::string>& purchase_id);

// Every return, newest first (created_at as stored, then id descending).
std::vector<PurchaseReturn> purchase_returns_load(db::DbState& db);

// Every supplier payment, or those whose supplier_id equals the given text
// exactly, newest first by timestamp.
std::vector<SupplierPayment> supplier_payments_load(db::DbState& db, const std::optional<std::string>& supplier_id);

// The three reads above on a connection the caller holds, inside its
// transaction, for reports that read several tables as one state.
std::vector<Purchase> load_purchase_receipts(db::Connection& c);
std::vector<PurchaseReturn> purchase_returns_load(db::Connection& c);
std::vector<SupplierPayment> supplier_payments_load(db::Connection& c, const std::optional<std::string>& supplier_id);

// Whether any shift was ever stored (the import of older stores asks it).
bool shifts_exist(db::DbState& db);

}  // namespace kr::purchases
