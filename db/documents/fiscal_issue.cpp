/*
 * Issues invoices and credit notes, voids them and records their prints, each write in one
 * transaction. The writes share one course: check the arguments, answer a request already served,
 * take the PostgreSQL lock that matters, read and check the current state, write, then keep the
 * request beside the result. That order is needed, since a check made before the lock could be out
 * of date by the time of the write. A credit note hangs on an issued invoice, and the invoice can
 * be voided only once no issued credit note refers to it.
 */
#include "db/documents/fiscal_issue.h"

#include <set>

#include "db/error.h"
#include "db/requests/write_requests.h"
#include "db/sales/sale_store.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::documents {
namespace {

// Only the one-invoice-per-sale index becomes the user's sentence; any other
// violation (a number taken, a counter guard) keeps its own text.
bool is_second_invoice(const db::Connection& c, const std::string& text) {
  // SQLite names the table and column in its message, PostgreSQL the index. Both texts follow the
  // schema, so a renamed column or index must be renamed here too, or the raw database error
  // reaches the user.
  if (c.is_sqlite()) return text.find("UNIQUE constraint failed: fiscal_documents.source_sale_id") != std::string::npos;
  return text.find("uq_fiscal_invoice_per_sale") != std::string::npos;
}

// Holds the row to the end of the transaction, so credit notes on one invoice and its voiding go
// one after the other. Call it before reading the document: what was read earlier may have changed
// while waiting. On SQLite it does nothing.
void lock_document_row(db::Connection& c, const std::string& id) {
  if (!c.is_postgres()) return;
  bool found = false;
  try {
    found = c.exists("SELECT id FROM fiscal_documents WHERE id=$1 FOR UPDATE", {id});
  } catch (const Error&) {
    fail("Document fiscal introuvable");
  }
  if (!found) fail("Document fiscal introuvable");
}

template <class T>
T sum_of(const std::vector<FiscalDocumentLine>& lines, double FiscalDocumentLine::*m) {
  T s = 0;
  for (const auto& l : lines) s += l.*m;
  return s;
}

// Needs `lines` and `stampDuty` set beforehand. The duty enters the total alone: lines of 54 and
// 36 with a duty of 1 give 91, while net and tax together make 90.
void fill_totals(FiscalDocument& d) {
  d.subtotalHt = sum_of<double>(d.lines, &FiscalDocumentLine::subtotalHt);
  d.taxTotal = sum_of<double>(d.lines, &FiscalDocumentLine::taxAmount);
  d.totalTtc = sum_of<double>(d.lines, &FiscalDocumentLine::totalTtc) + d.stampDuty;
}

}  // namespace

FiscalDocument fiscal_invoice_post(db::DbState& db, const std::string& sale_id, const std::string& user_id,
                                   const std::string& user_name, const seller::FiscalSellerIdentity& seller,
                                   const std::optional<std::string>& request_id) {
  require_id(sale_id);
  if (request_id) db::require_request_id(*request_id);
  const db::WriteRequest request =
      db::write_request(request_id, "fiscal-invoice", {{"sale", sale_id}, {"user", user_id}});
  FiscalDocument d;
  d.id = new_id("invoice");
  return db.transact([&](db::Connection& c) {
    // Comes before the other checks: a request sent again would otherwise be refused because of
    // the very invoice it made.
    if (auto made = db::write_request_made(c, request)) return fiscal_document_read(c, *made);
    // Another till may be putting the sale on account, or refunding it: it
    // holds the row until its commit. Read after it, the invoice says what
    // the sale became; and a till that comes after waits for the invoice,
    // then sees it (putting an invoiced sale on account is refused).
    if (c.is_postgres()) c.exists("SELECT 1 FROM sales WHERE id = $1 FOR SHARE", {sale_id});
    auto sale = sales::sale_get(c, sale_id);
    if (!sale) fail("Vente introuvable");
    d.lines = fiscal_lines_from_sale(*sale, seller.get("taxRegime"));
    d.customerName = contact_name_read(c, *sale);
    d.kind = "invoice";
    d.sourceSaleId = sale->id;
    d.customerId = sale->clientId;
    d.paymentMethod = sale->paymentMethod;
    d.issuedBy = user_id;
    d.issuedByName = user_name;
    d.stampDuty = sale->stampDuty;
    d.seller = seller;
    fill_totals(d);
    // Drawn after the refusals above, because on PostgreSQL the counter row stays locked until
    // commit and other tills issuing invoices wait for it.
    const YearlyDraw drawn = draw_at_issue_time(
        c, [](db::Connection& t, std::int32_t year) { return fiscal_sequence_next(t, "invoice", year); });
    d.issuedAt = drawn.issued_at;
    d.number = fiscal_number_format("invoice", drawn.year, drawn.value);
    // The unique index decides here, not a look beforehand: the share lock on the sale lets two
    // tills invoice it at once, and the second insert fails.
    try {
      fiscal_document_insert(c, d);
    } catch (const Error& e) {
      if (is_second_invoice(c, e.what())) fail("Cette vente possède déjà une facture");
      throw;
    }
    // Kept in the same transaction as the invoice, so neither can be stored without the other.
    db::write_request_keep_made(c, request, d.id);
    return d;
  });
}

// Credits the invoice lines whose article the sale lists as refunded and which no issued credit
// note holds yet. Several credit notes can thus follow one invoice as refunds come in. Amounts
// keep the sign they have on the invoice, so a reader must go by `kind`.
FiscalDocument fiscal_credit_note_post(db::DbState& db, const std::string& invoice_id, const std::string& user_id,
                                       const std::string& user_name, const std::optional<std::string>& request_id) {
  require_id(invoice_id);
  if (request_id) db::require_request_id(*request_id);
  const db::WriteRequest request =
      db::write_request(request_id, "fiscal-credit-note", {{"invoice", invoice_id}, {"user", user_id}});
  FiscalDocument d;
  d.id = new_id("credit-note");
  return db.transact([&](db::Connection& c) {
    if (auto made = db::write_request_made(c, request)) return fiscal_document_read(c, *made);
    // Without the lock, two tills could both find a line not yet credited and credit it twice.
    lock_document_row(c, invoice_id);
    const FiscalDocument invoice = fiscal_document_read(c, invoice_id);
    if (invoice.kind != "invoice" || invoice.status != "issued")
      fail("L'avoir exige une facture émise et non annulée");
    auto sale = sales::sale_get(c, invoice.sourceSaleId);
    if (!sale) fail("Vente source introuvable");
    std::set<std::string> refunded;
    if (sale->refundedItems) refunded.insert(sale->refundedItems->begin(), sale->refundedItems->end());
    std::set<std::int64_t> credited;
    // Counts issued credit notes only, so voiding one makes its lines available again.
    c.each(c.pick("SELECT l.source_line_no FROM fiscal_document_lines l JOIN fiscal_documents d ON "
                  "d.id=l.document_id WHERE d.original_invoice_id=?1 AND d.kind='credit_note' AND d.status='issued'",
                  "SELECT l.source_line_no FROM fiscal_document_lines l JOIN fiscal_documents d ON "
                  "d.id=l.document_id WHERE d.original_invoice_id=$1 AND d.kind='credit_note' AND d.status='issued'"),
           {invoice.id}, [&](const db::Row& r) { credited.insert(r.i32(0)); });
    for (const auto& l : invoice.lines) {
      if (!refunded.contains(l.productId) || credited.contains(l.sourceLineNo)) continue;
      FiscalDocumentLine kept = l;
      kept.lineNo = static_cast<std::int64_t>(d.lines.size()) + 1;
      d.lines.push_back(std::move(kept));
    }
    if (d.lines.empty()) fail("Aucun nouvel article remboursé à créditer");
    d.kind = "credit_note";
    d.sourceSaleId = invoice.sourceSaleId;
    d.originalInvoiceId = invoice.id;
    d.customerId = invoice.customerId;
    d.customerName = invoice.customerName;
    d.paymentMethod = invoice.paymentMethod;
    d.issuedBy = user_id;
    d.issuedByName = user_name;
    // The duty is not credited: the note's total is the sum of its lines.
    d.stampDuty = 0;
    // The seller as frozen on the invoice, even if the shop's identity has changed since.
    d.seller = invoice.seller;
    fill_totals(d);
    const YearlyDraw drawn = draw_at_issue_time(
        c, [](db::Connection& t, std::int32_t year) { return fiscal_sequence_next(t, "credit_note", year); });
    d.issuedAt = drawn.issued_at;
    d.number = fiscal_number_format("credit_note", drawn.year, drawn.value);
    fiscal_document_insert(c, d);
    db::write_request_keep_made(c, request, d.id);
    return d;
  });
}

std::vector<FiscalDocument> fiscal_documents_read(db::DbState& db) {
  // One snapshot on SQLite; on PostgreSQL the documents as they stand, lines
  // being written with their document in one transaction.
  if (db.dialect() == db::Dialect::Sqlite) return db.transact(fiscal_documents_read_all);
  // A document found by the first read already has its lines committed; lines of one committed in
  // between are skipped by the reader.
  return db.run(fiscal_documents_read_all);
}

FiscalDocument fiscal_document_void_post(db::DbState& db, const std::string& id, const std::string& reason,
                                         const std::string& user_id, const std::string& user_name,
                                         const std::optional<std::string>& request_id) {
  require_id(id);
  if (request_id) db::require_request_id(*request_id);
  // Trimmed before the request is described, so the same reason sent again with other outer spaces
  // is the same request.
  const std::string trimmed(trim_unicode_white_space(reason));
  if (trimmed.empty()) fail("Le motif d'annulation est obligatoire");
  require_name(trimmed);
  // Read before the transaction, unlike an issue time: no number series has to run in step with
  // it.
  const std::string now = now_timestamp_text();
  const db::WriteRequest request =
      db::write_request(request_id, "fiscal-document-void", {{"id", id}, {"reason", trimmed}, {"user", user_id}});
  return db.transact([&](db::Connection& c) {
    if (db::write_request_earlier(c, request)) return fiscal_document_read(c, id);
    lock_document_row(c, id);
    const FiscalDocument d = fiscal_document_read(c, id);
    if (d.status != "issued") fail("Ce document est déjà annulé");
    // An issued credit note must not be left pointing at a void invoice. The count holds until the
    // update, as issuing a credit note takes the same row lock first.
    if (d.kind == "invoice" &&
        c.one(c.pick("SELECT COUNT(*) FROM fiscal_documents WHERE original_invoice_id=?1 AND status='issued'",
                     "SELECT COUNT(*) FROM fiscal_documents WHERE original_invoice_id=$1 AND status='issued'"),
              {id}, [](const db::Row& r) { return r.i64(0); }) > 0)
      fail("Annulez d'abord les avoirs liés à cette facture");
    // Number, amounts and lines stay as issued; only the status and the void fields change.
    c.execute(c.render("UPDATE fiscal_documents SET status='void',voided_at={p1},voided_by={p2},voided_by_name={p3},"
                       "void_reason={p4} WHERE id={p5}"),
              {now, user_id, user_name, trimmed, id});
    // No reply needs keeping, hence "null": a request sent again reads the document afresh.
    if (request) db::write_request_keep(c, request, "null");
    return fiscal_document_read(c, id);
  });
}

// Numbers the prints of a document from 1 and flags every print from the second on. The status is
// not tested, so a void document can be printed and counted as well.
FiscalPrintReply fiscal_print_record(db::DbState& db, const std::string& id, const std::string& user_id,
                                     const std::string& user_name, const std::optional<std::string>& request_id) {
  require_id(id);
  if (request_id) db::require_request_id(*request_id);
  const db::WriteRequest request = db::write_request(request_id, "fiscal-print", {{"document", id}, {"user", user_id}});
  const std::string now = now_timestamp_text();
  const std::string print_id = new_id("fiscal-print");
  return db.transact([&](db::Connection& c) {
    // The same print sent again answers the number it was given and adds no row, so a lost reply
    // does not turn a first print into a second.
    if (auto made = db::write_request_made(c, request)) {
      const std::int64_t n =
          c.one(c.render("SELECT CAST(print_number AS BIGINT) FROM fiscal_document_prints WHERE id={p1}"), {*made},
                [](const db::Row& r) { return r.i64(0); });
      return FiscalPrintReply{fiscal_document_read(c, id), n, n >= 2};
    }
    // Must come before the maximum is read: two tills seeing a maximum of 2 would both take 3. Ids
    // with the same hash merely wait for each other.
    if (c.is_postgres()) c.execute("SELECT pg_advisory_xact_lock(hashtext($1))", {id});
    // A print of a document that does not exist is refused by name, before
    // the database's own reference check would.
    (void)fiscal_document_read(c, id);
    const std::int64_t n =
        c.one(c.pick("SELECT COALESCE(MAX(print_number),0)+1 FROM fiscal_document_prints WHERE document_id=?1",
                     "SELECT (COALESCE(MAX(print_number),0)+1)::bigint FROM fiscal_document_prints WHERE document_id=$1"),
              {id}, [](const db::Row& r) { return r.i64(0); });
    c.execute(c.render("INSERT INTO fiscal_document_prints(id,document_id,print_number,printed_at,printed_by,"
                       "printed_by_name) VALUES({p1},{p2},{p3},{p4},{p5},{p6})"),
              {print_id, id, static_cast<std::int32_t>(n), now, user_id, user_name});
    db::write_request_keep_made(c, request, print_id);
    // Read again after the insert, so that `printCount` includes this print.
    return FiscalPrintReply{fiscal_document_read(c, id), n, n >= 2};
  });
}

}  // namespace kr::documents
