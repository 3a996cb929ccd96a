/*
 * Saves, moves, lists and decodes quotes and customer orders kept in one table. A save checks the
 * document on its own first, then opens a transaction that reads the stored kind and status,
 * applies the move rules against them, writes, and reads the row back. A status change follows the
 * same path but rewrites only the status, the time and the acting user. The move rules are plain
 * functions of kind and status texts, so both writers share them.
 */
#include "db/documents/sales_document.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "db/error.h"
#include "db/json/write.h"
#include "db/sales/sale_store.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/json_text.h"
#include "db/util/utf8.h"

namespace kr::documents {
namespace {

// The order is a contract: document_from_row reads these 18 columns by position (0 to 17), and the
// upsert binds {p1} to {p18} in the same order. A column added or moved here must change in both.
constexpr std::string_view kColumns =
    "id, kind, status, customer_id, customer_name, items_json,\n"
    "    subtotal, discount, discount_type, total, valid_until, note, created_at, updated_at, user_id, user_name,\n"
    "    converted_sale_id, converted_at";

// Statuses that end a quote or an order; the upsert refuses to edit a document stored in one of
// them.
bool closed(std::string_view s) { return s == "expired" || s == "fulfilled" || s == "converted" || s == "cancelled"; }

SalesDocument document_from_row(const db::Row& r) {
  SalesDocument d;
  d.id = r.text(0);
  d.kind = r.text(1);
  d.status = r.text(2);
  d.customerId = r.opt_text(3);
  d.customerName = r.opt_text(4);
  d.items = parse_json_or_discarded(r.text(5));
  // Items text that cannot be parsed gives an empty list, so one bad row does not fail the whole
  // listing.
  if (d.items.is_discarded()) d.items = nlohmann::json::array();
  d.subtotal = r.real(6);
  d.discount = r.real(7);
  d.discountType = r.text(8);
  d.total = r.real(9);
  d.validUntil = r.opt_text(10);
  d.note = r.opt_text(11);
  d.createdAt = r.text(12);
  d.updatedAt = r.text(13);
  d.userId = r.text(14);
  d.userName = r.text(15);
  d.convertedSaleId = r.opt_text(16);
  d.convertedAt = r.opt_text(17);
  return d;
}

struct Stored {
  std::string kind, status;
};

// Call it inside a transaction: on PostgreSQL, FOR UPDATE holds the row until that transaction
// ends, so the status checked is still the status when the write follows. SQLite has no such
// clause. An unknown id gives nullopt and locks nothing.
std::optional<Stored> stored_locked(db::Connection& c, const std::string& id) {
  return c.optional(c.pick("SELECT kind, status FROM sales_documents WHERE id = ?1",
                           "SELECT kind, status FROM sales_documents WHERE id = $1 FOR UPDATE"),
                    {id}, [](const db::Row& r) { return Stored{r.text(0), r.text(1)}; });
}

SalesDocument read_one(db::Connection& c, const std::string& id) {
  static const std::string lite = "SELECT " + std::string(kColumns) + " FROM sales_documents WHERE id = ?1";
  static const std::string pg = "SELECT " + std::string(kColumns) + " FROM sales_documents WHERE id = $1";
  auto d = c.optional(c.pick(lite, pg), {id}, document_from_row);
  if (!d) fail("Sales document disappeared after update");
  return std::move(*d);
}

// A quote or an order is sold as one sale, so it holds no more lines than a
// sale takes: past them it could be saved and never sold.
constexpr std::string_view kTooManySalesDocumentLines =
    "Trop de lignes : 500 au plus par document, partagez-le en plusieurs";
static_assert(sales::kMaxSaleLines == 500, "the refusal names the sale's cap");

// Zero and kMaxAmount itself pass; NaN, infinities and negative amounts do not.
bool total_ok(double x) { return std::isfinite(x) && x >= 0 && x <= kMaxAmount; }

}  // namespace

// Each kind has its own list: "ready" is valid for an order and refused for a proforma. An unknown
// kind has no valid status.
bool sales_document_status_valid(std::string_view kind, std::string_view status) {
  static constexpr std::array<std::string_view, 6> quote = {"draft", "sent", "accepted", "expired", "converted",
                                                            "cancelled"};
  static constexpr std::array<std::string_view, 5> order = {"draft", "confirmed", "ready", "fulfilled", "cancelled"};
  if (kind == "proforma") return std::find(quote.begin(), quote.end(), status) != quote.end();
  if (kind == "order") return std::find(order.begin(), order.end(), status) != order.end();
  return false;
}

// An unchanged status counts as a move, even a closed one, so that a draft can be saved again as a
// draft. An order may go from confirmed straight to fulfilled, but not from draft to ready. No
// move leads a quote to "converted" from another status.
bool sales_document_can_move(std::string_view kind, std::string_view from, std::string_view to) {
  if (from == to) return true;
  if (to == "cancelled") return from != "expired" && from != "fulfilled" && from != "converted";
  if (kind == "order")
    return (from == "draft" && to == "confirmed") || (from == "confirmed" && (to == "ready" || to == "fulfilled")) ||
           (from == "ready" && to == "fulfilled");
  if (kind == "proforma")
    return (from == "draft" && (to == "sent" || to == "accepted" || to == "expired")) ||
           (from == "sent" && (to == "accepted" || to == "expired"));
  return false;
}

SalesDocument sales_document_upsert(db::DbState& db, SalesDocument doc, const std::string& user_id,
                                    const std::string& user_name) {
  if (!sales_document_status_valid(doc.kind, doc.status)) fail("Invalid sales document kind or status");
  if (!doc.items.is_array() || doc.items.empty()) fail("A sales document must contain at least one item");
  if (doc.items.size() > sales::kMaxSaleLines) fail(std::string(kTooManySalesDocumentLines));
  if (doc.kind == "order" && trim_unicode_white_space(doc.customerId.value_or("")).empty())
    fail("A customer order requires an associated customer");
  if (!total_ok(doc.subtotal) || !total_ok(doc.discount) || !total_ok(doc.total))
    fail("Sales document totals are invalid");
  // The lines stay as the till sent them; the texts beside them are bounded.
  if (doc.customerId) require_id(*doc.customerId);
  for (const auto* text : {&doc.customerName, &doc.validUntil, &doc.note})
    if (*text) require_name(**text);
  require_name(doc.discountType);
  const std::string now = now_timestamp_text();
  // A blank id makes a new document, and any creation time sent with it is replaced. A caller's
  // own id is kept, even when no row has it yet.
  if (trim_unicode_white_space(doc.id).empty()) {
    doc.id = new_id(doc.kind == "order" ? "ord" : "pro");
    doc.createdAt = now;
  } else {
    require_id(doc.id);
  }
  if (doc.createdAt.empty()) doc.createdAt = now;
  doc.updatedAt = now;
  doc.userId = user_id;
  doc.userName = user_name;
  std::string items_json;
  json::write_json_value(items_json, doc.items);
  return db.transact([&](db::Connection& c) {
    const auto stored = stored_locked(c, doc.id);
    if (!stored) {
      if (doc.status != "draft") fail("A new sales document must start as a draft");
    } else {
      if (stored->kind != doc.kind || !sales_document_can_move(stored->kind, stored->status, doc.status))
        fail("Document kind or status cannot be changed that way");
      // The move check lets cancelled to cancelled through, so this line is what keeps a closed
      // document's contents frozen. An open document may still be saved with a closing status,
      // which stores its last edits too.
      if (closed(stored->status)) fail("Completed or cancelled documents cannot be edited");
    }
    // On conflict, created_at, converted_sale_id and converted_at are left out of the update: the
    // stored values stay, whatever the document carries.
    static const std::string tmpl =
        "INSERT INTO sales_documents (" + std::string(kColumns) +
        ") VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}, {p11}, {p12}, {p13}, {p14}, {p15}, "
        "{p16}, {p17}, {p18}) ON CONFLICT(id) DO UPDATE SET kind = excluded.kind, status = excluded.status, "
        "customer_id = excluded.customer_id, customer_name = excluded.customer_name, items_json = excluded.items_json, "
        "subtotal = excluded.subtotal, discount = excluded.discount, discount_type = excluded.discount_type, "
        "total = excluded.total, valid_until = excluded.valid_until, note = excluded.note, "
        "updated_at = excluded.updated_at, user_id = excluded.user_id, user_name = excluded.user_name";
    c.execute(c.render(tmpl), {doc.id, doc.kind, doc.status, doc.customerId, doc.customerName, items_json,
                               doc.subtotal, doc.discount, doc.discountType, doc.total, doc.validUntil, doc.note,
                               doc.createdAt, doc.updatedAt, doc.userId, doc.userName, doc.convertedSaleId,
                               doc.convertedAt});
    // Read back rather than answering `doc`, whose creation time and conversion fields may differ
    // from the stored ones.
    return read_one(c, doc.id);
  });
}

SalesDocument sales_document_status_set(db::DbState& db, const std::string& id, const std::string& status,
                                        const std::string& user_id, const std::string& user_name) {
  require_id(id);
  require_name(status);
  const std::string now = now_timestamp_text();
  return db.transact([&](db::Connection& c) {
    const auto stored = stored_locked(c, id);
    if (!stored) fail("Sales document does not exist");
    // Validity is judged by the stored kind, since the caller gives only an id. Setting the
    // current status again passes and still refreshes the time and the acting user.
    if (!sales_document_status_valid(stored->kind, status) ||
        !sales_document_can_move(stored->kind, stored->status, status))
      fail("Cannot move " + stored->kind + " from " + stored->status + " to " + status);
    c.execute(c.render("UPDATE sales_documents SET status = {p1}, updated_at = {p2}, user_id = {p3}, "
                       "user_name = {p4} WHERE id = {p5}"),
              {status, now, user_id, user_name, id});
    return read_one(c, id);
  });
}

std::vector<SalesDocument> load_sales_documents(db::DbState& db) {
  return db.run([](db::Connection& c) {
    // Documents with the same updated_at come in no fixed order.
    static const std::string sql = "SELECT " + std::string(kColumns) + " FROM sales_documents ORDER BY updated_at DESC";
    return c.list(sql, {}, document_from_row);
  });
}

// Decodes by the Schema alone, which refuses a value without items and lets the id be absent.
// Kind, status, line count and totals are checked only by the upsert.
SalesDocument read_sales_document_value(const nlohmann::json& value) {
  return json::read_value_as<SalesDocument>(value);
}

}  // namespace kr::documents
