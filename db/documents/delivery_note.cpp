/*
 * Issues delivery notes for the goods of a sale, reads them back and cancels them. Issuing checks
 * the request's own fields first, then works in one transaction: it takes the sale's locks,
 * compares the wanted quantities with what issued notes already cover, draws the yearly number and
 * stores the header and lines. What has been delivered is summed from the stored notes each time,
 * so cancelling a note frees its quantities without further bookkeeping. Issuing and cancelling
 * look first for an earlier run of the same request and then answer with the stored note.
 */
#include "db/documents/delivery_note.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "db/error.h"
#include "db/requests/write_requests.h"
#include "db/sales/sale_store.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::documents {
namespace {

// Counts the bytes that do not continue a UTF-8 sequence, so a limit applies to characters and not
// to bytes: "é" is two bytes (C3 A9) and counts as 1.
std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The row holds the number to hand out next. A year's first call inserts 2 and returns 1; the
// second meets the conflict, raises it to 3 and returns 2. Drawing and advancing are one
// statement, so two callers cannot get the same number.
std::int64_t delivery_note_next_number(db::Connection& c, std::int32_t year) {
  return c.one(c.pick("INSERT INTO delivery_note_sequences(fiscal_year,next_number) VALUES(?1,2) "
                      "ON CONFLICT(fiscal_year) DO UPDATE SET next_number=next_number+1 RETURNING next_number-1",
                      "INSERT INTO delivery_note_sequences(fiscal_year,next_number) VALUES($1,2) "
                      "ON CONFLICT(fiscal_year) DO UPDATE SET next_number=delivery_note_sequences.next_number+1 "
                      "RETURNING (next_number-1)::bigint"),
               {year}, [](const db::Row& r) { return r.i64(0); });
}

std::vector<double> delivered_per_line(db::Connection& c, const std::string& sale_id, std::size_t items) {
  std::vector<double> out(items, 0.0);
  c.each(c.pick("SELECT l.source_line_no,l.quantity FROM delivery_note_lines l JOIN delivery_notes d ON "
                "d.id=l.document_id WHERE d.source_sale_id=?1 AND d.status='issued'",
                "SELECT l.source_line_no,l.quantity FROM delivery_note_lines l JOIN delivery_notes d ON "
                "d.id=l.document_id WHERE d.source_sale_id=$1 AND d.status='issued'"),
         {sale_id}, [&](const db::Row& r) {
           const std::int64_t n = r.i32(0);
           // A stored line number outside the sale is skipped, as it would index beyond the
           // vector.
           if (n >= 1 && static_cast<std::size_t>(n) <= items) out[n - 1] += r.real(1);
         });
  return out;
}

std::string customer_name_of(db::Connection& c, const sales::Sale& sale) {
  const std::string fallback = "Client n°" + std::to_string(sale.clientNumber);
  if (!sale.clientId) return fallback;
  auto lookup = [&] {
    return c.optional(c.pick("SELECT name FROM contacts WHERE id=?1", "SELECT name FROM contacts WHERE id=$1"),
                      {*sale.clientId}, [](const db::Row& r) { return r.text(0); });
  };
  std::optional<std::string> name;
  // On PostgreSQL a failed statement aborts the transaction, so swallowing the error would only
  // make the inserts that follow fail; it is let through. On SQLite the transaction survives a
  // failed read, and the note falls back to the client number.
  if (c.is_postgres()) {
    name = lookup();
  } else {
    try {
      name = lookup();
    } catch (const Error&) {
    }
  }
  return name.value_or(fallback);
}

// Reads by position: the indexes must follow the column list in delivery_note_load. The lines are
// left empty for the caller to fill.
DeliveryNote note_from_row(const db::Row& r) {
  DeliveryNote n;
  n.id = r.text(0);
  n.number = r.text(1);
  n.sourceSaleId = r.text(2);
  n.customerId = r.opt_text(3);
  n.customerName = r.text(4);
  n.issuedAt = r.text(5);
  n.issuedBy = r.text(6);
  n.issuedByName = r.text(7);
  n.seller = seller::fiscal_seller_or_empty(r.text(8));
  n.note = r.text(9);
  n.status = r.text(10);
  n.cancelledAt = r.opt_text(11);
  n.cancelledBy = r.opt_text(12);
  n.cancellationReason = r.opt_text(13);
  n.driver = r.opt_text(14).value_or("");
  n.vehicle = r.opt_text(15).value_or("");
  return n;
}

}  // namespace

// `delivered` must have an entry for each item, since line numbers are checked against `items`
// alone. The first draft that breaks a rule refuses the whole note.
std::vector<DeliveryNoteLine> delivery_note_lines_build(const std::vector<sales::SaleItem>& items,
                                                        const std::vector<DeliveryNoteLineDraft>& drafts,
                                                        const std::vector<double>& delivered,
                                                        const std::vector<std::string>& refunded) {
  if (drafts.empty()) fail("Choisissez au moins une quantité à livrer");
  std::set<std::int64_t> seen;
  std::vector<DeliveryNoteLine> lines;
  for (const auto& d : drafts) {
    // `delivered` is not updated inside the loop, so a repeated line would be checked twice
    // against the same remainder: with 3 left, two drafts of 3 would both pass.
    if (!seen.insert(d.sourceLineNo).second) fail("Une ligne de vente ne peut apparaître qu'une fois");
    // Must come before the index below: 0 would pass the upper bound and read the element before
    // the first.
    if (d.sourceLineNo < 1) fail("Ligne de vente invalide");
    if (static_cast<std::uint64_t>(d.sourceLineNo) > items.size()) fail("Ligne de vente introuvable");
    const auto& item = items[d.sourceLineNo - 1];
    // The customer was paid back for these goods: handing them over too
    // would give them away.
    if (std::find(refunded.begin(), refunded.end(), item.id) != refunded.end())
      fail("Ligne remboursée, rien à livrer pour " + item.name);
    // The small tolerance absorbs rounding: 0.3 sold less 0.1 delivered leaves
    // 0.19999999999999998, and a draft of 0.2 must still pass. Sale lines with a zero or negative
    // quantity have nothing to deliver.
    const double left = item.quantity - delivered[d.sourceLineNo - 1];
    if (!std::isfinite(d.quantity) || !(d.quantity > 0) || !(item.quantity > 0) || d.quantity > left + 0.000001)
      fail("Quantité non disponible à livrer pour " + item.name);
    lines.push_back({static_cast<std::int64_t>(lines.size()) + 1, d.sourceLineNo, item.id, item.name, d.quantity, ""});
  }
  return lines;
}

DeliveryNote delivery_note_post(db::DbState& db, const DeliveryNoteRequest& req,
                                const seller::FiscalSellerIdentity& seller) {
  // Measured in bytes and before trimming, unlike the driver and vehicle limits below.
  if (req.note.size() > 1000) fail("Note trop longue");
  require_id(req.sale_id);
  if (req.request_id) db::require_request_id(*req.request_id);
  nlohmann::json drafts = nlohmann::json::array();
  for (const auto& d : req.drafts) drafts.push_back({d.sourceLineNo, d.quantity});
  const db::WriteRequest request =
      db::write_request(req.request_id, "delivery-note",
                        {{"sale", req.sale_id}, {"lines", drafts}, {"note", req.note}, {"driver", req.driver},
                         {"vehicle", req.vehicle}, {"user", req.user_id}});
  DeliveryNote n;
  n.driver = std::string(trim_unicode_white_space(req.driver));
  n.vehicle = std::string(trim_unicode_white_space(req.vehicle));
  if (scalar_count(n.driver) > 80 || scalar_count(n.vehicle) > 40) fail("Nom du chauffeur ou véhicule trop long");
  n.id = new_id("delivery");
  n.seller = seller;
  n.note = std::string(trim_unicode_white_space(req.note));
  n.issuedBy = req.user_id;
  n.issuedByName = req.user_name;
  const std::string seller_json = seller::fiscal_seller_snapshot(seller);
  return db.transact([&](db::Connection& c) {
    // Comes before the quantity check: on a repeated request the first note already counts as
    // delivered, so the retry would be refused instead of getting its note back.
    if (auto made = db::write_request_made(c, request)) return delivery_note_load(c, *made);
    if (c.is_postgres()) {
      // Held until the transaction ends, so two notes for one sale cannot both sum the deliveries
      // before either has inserted its lines. Sales whose ids share a hash merely wait for each
      // other.
      c.execute("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", {req.sale_id});
      // Another till refunding the sale holds its row until its commit (it
      // takes its day and register keys first, which the note never takes).
      // Read after it, the note sees what was refunded; a refund that comes
      // after waits for the note, and is the later of the two.
      c.exists("SELECT 1 FROM sales WHERE id = $1 FOR SHARE", {req.sale_id});
    }
    auto sale = sales::sale_get(c, req.sale_id);
    if (!sale) fail("Vente introuvable");
    // Written as a negation so that a NaN total is refused too, along with zero and negative
    // sales.
    if (!(sale->total > 0) || sale->fullyRefunded.value_or(false)) fail("Une livraison exige une vente positive");
    n.lines = delivery_note_lines_build(sale->items, req.drafts, delivered_per_line(c, sale->id, sale->items.size()),
                                        sale->refundedItems.value_or(std::vector<std::string>{}));
    // Drawn after the checks, so a refusal above uses no number. The year in the number and the
    // issue time come from the same draw.
    const YearlyDraw drawn = draw_at_issue_time(c, delivery_note_next_number);
    n.issuedAt = drawn.issued_at;
    n.number = yearly_number_text("BL", drawn.year, drawn.value);
    n.sourceSaleId = sale->id;
    n.customerId = sale->clientId;
    n.customerName = customer_name_of(c, *sale);
    c.execute(c.render("INSERT INTO delivery_notes(id,number,source_sale_id,customer_id,customer_name,issued_at,"
                       "issued_by,issued_by_name,seller_json,note,driver,vehicle) VALUES({p1},{p2},{p3},{p4},{p5},"
                       "{p6},{p7},{p8},{p9},{p10},{p11},{p12})"),
              {n.id, n.number, n.sourceSaleId, n.customerId, n.customerName, n.issuedAt, n.issuedBy, n.issuedByName,
               seller_json, n.note, n.driver, n.vehicle});
    for (const auto& l : n.lines)
      c.execute(c.render("INSERT INTO delivery_note_lines(document_id,line_no,source_line_no,product_id,description,"
                         "quantity,unit) VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7})"),
                {n.id, static_cast<std::int32_t>(l.lineNo), static_cast<std::int32_t>(l.sourceLineNo), l.productId,
                 l.description, l.quantity, l.unit});
    // Kept in the same transaction as the note, so a remembered request always points to a note
    // that was committed with it.
    db::write_request_keep_made(c, request, n.id);
    return n;
  });
}

DeliveryNote delivery_note_load(db::Connection& c, const std::string& id) {
  static constexpr std::string_view cols =
      "id,number,source_sale_id,customer_id,customer_name,issued_at,issued_by,issued_by_name,seller_json,note,"
      "status,cancelled_at,cancelled_by,cancellation_reason,driver,vehicle";
  // Built on the first call and reused by later ones.
  static const std::string lite = "SELECT " + std::string(cols) + " FROM delivery_notes WHERE id=?1";
  static const std::string pg = "SELECT " + std::string(cols) + " FROM delivery_notes WHERE id=$1";
  auto n = c.optional(c.pick(lite, pg), {id}, note_from_row);
  if (!n) fail("Bon de livraison absent ou déjà annulé");
  n->lines = c.list(c.pick("SELECT line_no,source_line_no,product_id,description,quantity,unit FROM "
                           "delivery_note_lines WHERE document_id=?1 ORDER BY line_no",
                           "SELECT line_no,source_line_no,product_id,description,quantity,unit FROM "
                           "delivery_note_lines WHERE document_id=$1 ORDER BY line_no"),
                    {id}, [](const db::Row& r) {
                      return DeliveryNoteLine{r.i32(0), r.i32(1), r.text(2), r.text(3), r.real(4), r.text(5)};
                    });
  return std::move(*n);
}

std::vector<DeliveryNote> delivery_notes_list_all(db::DbState& db) {
  return db.run([](db::Connection& c) {
    // The ids are read in full before the notes are loaded, two statements per note: 100 notes
    // take 201 statements.
    const auto ids = c.list("SELECT id FROM delivery_notes ORDER BY issued_at DESC,number DESC", {},
                            [](const db::Row& r) { return r.text(0); });
    std::vector<DeliveryNote> out;
    out.reserve(ids.size());
    for (const auto& id : ids) out.push_back(delivery_note_load(c, id));
    return out;
  });
}

DeliveryNote delivery_note_cancel_post(db::DbState& db, const std::string& id, const std::string& reason,
                                       const std::string& user_id, const std::optional<std::string>& request_id) {
  require_id(id);
  if (request_id) db::require_request_id(*request_id);
  const std::string trimmed(trim_unicode_white_space(reason));
  // Counted in bytes after trimming: "ok" is refused, and so is a reason of blanks.
  if (trimmed.size() < 3) fail("Indiquez un motif d'annulation");
  require_name(trimmed);
  const std::string now = now_timestamp_text();
  // The change and its read-back share one transaction, so a failing read
  // cannot report a committed cancel as refused.
  const db::WriteRequest request =
      db::write_request(request_id, "delivery-note-cancel", {{"id", id}, {"reason", trimmed}, {"user", user_id}});
  return db.transact([&](db::Connection& c) {
    // Without this a retry of a successful cancel would find the note no longer issued and be
    // refused below.
    if (db::write_request_earlier(c, request)) return delivery_note_load(c, id);
    // The status condition is the check itself: an unknown or already cancelled note changes no
    // row, so a second cancel cannot overwrite the first one's time, user and reason.
    const std::int64_t changed =
        c.execute(c.render("UPDATE delivery_notes SET status='cancelled',cancelled_at={p1},cancelled_by={p2},"
                           "cancellation_reason={p3} WHERE id={p4} AND status='issued'"),
                  {now, user_id, trimmed, id});
    if (changed != 1) fail("Bon de livraison absent ou déjà annulé");
    // No result needs keeping, because a repeat reloads the note by its id.
    if (request) db::write_request_keep(c, request, "null");
    return delivery_note_load(c, id);
  });
}

std::vector<DeliveryNoteLineDraft> read_delivery_drafts(const nlohmann::json& value) {
  return json::read_value_as<std::vector<DeliveryNoteLineDraft>>(value);
}

}  // namespace kr::documents
