/*
 * Stores fiscal documents with their lines, reads them back, draws their yearly numbers and prices
 * invoice lines from a sale. To issue an invoice, the lines come from `fiscal_lines_from_sale`,
 * the number is then drawn through `draw_at_issue_time`, and the filled record goes to
 * `fiscal_document_insert`. Reading maps columns to fields by position, for one id or for the
 * whole table, where documents are read first and their lines are attached in memory. The
 * connection passed in carries the transaction, so a draw and its insert stand or fall together
 * when the caller runs both in one.
 */
#include "db/documents/fiscal_document.h"

#include <cmath>
#include <unordered_map>

#include "db/error.h"
#include "db/util/ids.h"
#include "db/util/text_positions.h"
#include "db/vat/vat_included.h"

namespace kr::documents {
namespace {

// The order is a contract with `document_from_row`, which reads by position: the print count is
// column 20, the stamp duty 21. The list query in `fiscal_documents_read_all` keeps the same order
// and must change with it.
constexpr std::string_view kDocumentColumns =
    "id,kind,number,status,source_sale_id,original_invoice_id,customer_id,customer_name,payment_method,issued_at,"
    "issued_by,issued_by_name,voided_at,voided_by,voided_by_name,void_reason,subtotal_ht,tax_total,total_ttc,"
    "seller_json,(SELECT COUNT(*) FROM fiscal_document_prints p WHERE p.document_id=fiscal_documents.id),stamp_duty";

FiscalDocument document_from_row(const db::Row& r) {
  FiscalDocument d;
  d.id = r.text(0);
  d.kind = r.text(1);
  d.number = r.text(2);
  d.status = r.text(3);
  d.sourceSaleId = r.text(4);
  d.originalInvoiceId = r.opt_text(5);
  d.customerId = r.opt_text(6);
  d.customerName = r.text(7);
  d.paymentMethod = r.text(8);
  d.issuedAt = r.text(9);
  d.issuedBy = r.text(10);
  d.issuedByName = r.text(11);
  d.voidedAt = r.opt_text(12);
  d.voidedBy = r.opt_text(13);
  d.voidedByName = r.opt_text(14);
  d.voidReason = r.opt_text(15);
  d.subtotalHt = r.real(16);
  d.taxTotal = r.real(17);
  d.totalTtc = r.real(18);
  d.seller = seller::fiscal_seller_or_empty(r.text(19));
  d.printCount = r.i64(20);
  d.stampDuty = r.real(21);
  return d;
}

// Filled by position: the SELECT in `fiscal_document_read` and the field order of
// `FiscalDocumentLine` must agree, and two swapped doubles would still compile.
FiscalDocumentLine line_from_row(const db::Row& r) {
  return FiscalDocumentLine{r.i32(0),  r.i32(1),  r.text(2), r.text(3), r.real(4),
                            r.real(5), r.real(6), r.real(7), r.real(8), r.real(9)};
}

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0; }

}  // namespace

// The text must begin with the year's four digits: "2025-..." builds up 2, 20, 202, 2025. An empty
// text gives 0.
std::int32_t fiscal_year_of(std::string_view issued_at) {
  std::int32_t year = 0;
  for (std::size_t i = 0; i < 4 && i < issued_at.size(); ++i) year = year * 10 + (issued_at[i] - '0');
  return year;
}

// One statement creates or advances the counter, so no two callers can read the same value. With 7
// stored, the row becomes 8 and 7 is returned. The draw is an ordinary row change: if the caller's
// transaction rolls back, the number goes back too and the series keeps no gap.
std::int64_t fiscal_sequence_next(db::Connection& c, std::string_view kind, std::int32_t year) {
  const bool invoice = kind == "invoice";
  static const std::string lite[2] = {
      "INSERT INTO fiscal_sequences(kind,fiscal_year,next_number) VALUES('credit_note',?1,2) "
      "ON CONFLICT(kind,fiscal_year) DO UPDATE SET next_number=next_number+1 RETURNING next_number-1",
      "INSERT INTO fiscal_sequences(kind,fiscal_year,next_number) VALUES('invoice',?1,2) "
      "ON CONFLICT(kind,fiscal_year) DO UPDATE SET next_number=next_number+1 RETURNING next_number-1"};
  // PostgreSQL needs the table name before `next_number` in the update, since the bare name could
  // also mean the row proposed for insertion.
  static const std::string pg[2] = {
      "INSERT INTO fiscal_sequences(kind,fiscal_year,next_number) VALUES('credit_note',$1,2) "
      "ON CONFLICT(kind,fiscal_year) DO UPDATE SET next_number=fiscal_sequences.next_number+1 "
      "RETURNING (next_number-1)::bigint",
      "INSERT INTO fiscal_sequences(kind,fiscal_year,next_number) VALUES('invoice',$1,2) "
      "ON CONFLICT(kind,fiscal_year) DO UPDATE SET next_number=fiscal_sequences.next_number+1 "
      "RETURNING (next_number-1)::bigint"};
  return c.one(c.pick(lite[invoice], pg[invoice]), {year}, [](const db::Row& r) { return r.i64(0); });
}

YearlyDraw draw_at_issue_time(db::Connection& c,
                              const std::function<std::int64_t(db::Connection&, std::int32_t)>& draw) {
  YearlyDraw d;
  d.issued_at = now_timestamp_text();
  d.year = fiscal_year_of(d.issued_at);
  d.value = draw(c, d.year);
  // The later reading wins only within the same year and only if it is greater, so a clock set
  // back meanwhile cannot move the issue time backwards. Comparing as text works because the time
  // stamps sort as they run. Drawn at 23:59:59 on 31 December and read again in January, the
  // document keeps the December time.
  std::string held = now_timestamp_text();
  if (fiscal_year_of(held) == d.year && held > d.issued_at) d.issued_at = std::move(held);
  return d;
}

// Pads without ever cutting: 42 becomes "000042", while 1234567 keeps its seven digits.
std::string yearly_number_text(std::string_view prefix, std::int32_t year, std::int64_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return std::string(prefix) + "-" + std::to_string(year) + "-" + digits;
}

std::string fiscal_number_format(std::string_view kind, std::int32_t year, std::int64_t value) {
  return yearly_number_text(kind == "invoice" ? "FAC" : "AVO", year, value);
}

// The row is written as 'issued' whatever `d.status` holds, and `printCount` is not stored, being
// counted from the print rows on reading. The seller goes in as a text snapshot, so the document
// keeps the identity it was issued under.
void fiscal_document_insert(db::Connection& c, const FiscalDocument& d) {
  c.execute(c.render("INSERT INTO fiscal_documents(id,kind,number,status,source_sale_id,original_invoice_id,"
                     "customer_id,customer_name,payment_method,issued_at,issued_by,issued_by_name,subtotal_ht,"
                     "tax_total,total_ttc,stamp_duty,seller_json) VALUES({p1},{p2},{p3},'issued',{p4},{p5},{p6},"
                     "{p7},{p8},{p9},{p10},{p11},{p12},{p13},{p14},{p15},{p16})"),
            {d.id, d.kind, d.number, d.sourceSaleId, d.originalInvoiceId, d.customerId, d.customerName,
             d.paymentMethod, d.issuedAt, d.issuedBy, d.issuedByName, d.subtotalHt, d.taxTotal, d.totalTtc,
             d.stampDuty, seller::fiscal_seller_snapshot(d.seller)});
  // Rendered once for the life of the program, as the statement runs again for every line of every
  // document.
  static const std::string lite = db::render_sql(
      db::Dialect::Sqlite,
      "INSERT INTO fiscal_document_lines(document_id,line_no,source_line_no,product_id,description,quantity,"
      "unit_price_ttc,vat_rate,subtotal_ht,tax_amount,total_ttc) VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7},{p8},"
      "{p9},{p10},{p11})");
  static const std::string pg = db::render_sql(
      db::Dialect::Postgres,
      "INSERT INTO fiscal_document_lines(document_id,line_no,source_line_no,product_id,description,quantity,"
      "unit_price_ttc,vat_rate,subtotal_ht,tax_amount,total_ttc) VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7},{p8},"
      "{p9},{p10},{p11})");
  for (const auto& l : d.lines)
    c.execute(c.pick(lite, pg),
              {d.id, static_cast<std::int32_t>(l.lineNo), static_cast<std::int32_t>(l.sourceLineNo), l.productId,
               l.description, l.quantity, l.unitPriceTtc, l.vatRate, l.subtotalHt, l.taxAmount, l.totalTtc});
}

FiscalDocument fiscal_document_read(db::Connection& c, const std::string& id) {
  static const std::string lite = "SELECT " + std::string(kDocumentColumns) + " FROM fiscal_documents WHERE id=?1";
  static const std::string pg = "SELECT " + std::string(kDocumentColumns) + " FROM fiscal_documents WHERE id=$1";
  auto d = c.optional(c.pick(lite, pg), {id}, document_from_row);
  if (!d) fail("Document fiscal introuvable");
  d->lines = c.list(c.pick("SELECT line_no,source_line_no,product_id,description,quantity,unit_price_ttc,vat_rate,"
                           "subtotal_ht,tax_amount,total_ttc FROM fiscal_document_lines WHERE document_id=?1 "
                           "ORDER BY line_no",
                           "SELECT line_no,source_line_no,product_id,description,quantity,unit_price_ttc,vat_rate,"
                           "subtotal_ht,tax_amount,total_ttc FROM fiscal_document_lines WHERE document_id=$1 "
                           "ORDER BY line_no"),
                    {id}, line_from_row);
  // `*d` alone would copy the document with all its lines; the move hands them over.
  return std::move(*d);
}

std::vector<FiscalDocument> fiscal_documents_read_all(db::Connection& c) {
  // Shops reuse one seller copy across thousands of documents: each distinct
  // text is read once, and a document whose text is the previous one's takes
  // that reading without hashing a kilobyte of text.
  std::unordered_map<std::string, seller::FiscalSellerIdentity> sellers;
  // Both point into `sellers`. An unordered_map keeps its elements in place when it rehashes, so
  // they stay valid as further sellers are added.
  std::string_view last_seller_text;
  const seller::FiscalSellerIdentity* last_seller = nullptr;
  std::vector<FiscalDocument> out;
  // A year of documents: room for all of them at once instead of moving
  // every document read so far at each doubling. Only a hint: on PostgreSQL
  // another till may add documents between the two reads.
  out.reserve(static_cast<std::size_t>(
      c.one("SELECT COUNT(*) FROM fiscal_documents", {}, [](const db::Row& r) { return r.i64(0); })));
  // Print counts are grouped once and joined, instead of being counted again per document;
  // COALESCE gives 0 to a document without prints.
  c.each("SELECT d.id,d.kind,d.number,d.status,d.source_sale_id,d.original_invoice_id,d.customer_id,d.customer_name,"
         "d.payment_method,d.issued_at,d.issued_by,d.issued_by_name,d.voided_at,d.voided_by,d.voided_by_name,"
         "d.void_reason,d.subtotal_ht,d.tax_total,d.total_ttc,d.seller_json,COALESCE(p.n,0),d.stamp_duty "
         "FROM fiscal_documents d LEFT JOIN (SELECT document_id,COUNT(*) AS n FROM fiscal_document_prints "
         "GROUP BY document_id) p ON p.document_id=d.id ORDER BY d.issued_at DESC,d.number DESC",
         {}, [&](const db::Row& r) {
           FiscalDocument& d = out.emplace_back();
           d.id = r.text(0);
           d.kind = r.text(1);
           d.number = r.text(2);
           d.status = r.text(3);
           d.sourceSaleId = r.text(4);
           d.originalInvoiceId = r.opt_text(5);
           d.customerId = r.opt_text(6);
           d.customerName = r.text(7);
           d.paymentMethod = r.text(8);
           d.issuedAt = r.text(9);
           d.issuedBy = r.text(10);
           d.issuedByName = r.text(11);
           d.voidedAt = r.opt_text(12);
           d.voidedBy = r.opt_text(13);
           d.voidedByName = r.opt_text(14);
           d.voidReason = r.opt_text(15);
           d.subtotalHt = r.real(16);
           d.taxTotal = r.real(17);
           d.totalTtc = r.real(18);
           const std::string_view seller_json = r.text_view(19);
           // The null test serves the first row: an empty seller text would equal the still empty
           // view, and there would be no reading to copy.
           if (!last_seller || seller_json != last_seller_text) {
             auto it = sellers.find(std::string(seller_json));
             if (it == sellers.end())
               it = sellers.emplace(std::string(seller_json), seller::fiscal_seller_or_empty(seller_json)).first;
             // The map's own key outlives the row the view came from.
             last_seller_text = it->first;
             last_seller = &it->second;
           }
           d.seller = *last_seller;
           d.printCount = r.i64(20);
           d.stampDuty = r.real(21);
         });
  // Looked up by views of the documents' own ids, once the list has stopped
  // growing; lines come grouped by document, so one look-up serves a
  // document's lines.
  TextPositions index(out.size());
  for (const auto& d : out) index.add(d.id);
  std::string current;
  bool started = false;
  FiscalDocument* into = nullptr;
  c.each("SELECT document_id,line_no,source_line_no,product_id,description,quantity,unit_price_ttc,vat_rate,"
         "subtotal_ht,tax_amount,total_ttc FROM fiscal_document_lines ORDER BY document_id,line_no",
         {}, [&](const db::Row& r) {
           const std::string_view id = r.text_view(0);
           // `started` tells "no row yet" from an id equal to the empty `current`. The id is
           // copied because the view belongs to the row being read.
           if (!started || id != current) {
             started = true;
             current.assign(id);
             const std::size_t at = index.find(current);
             // A document committed after the first read by another till.
             into = at == TextPositions::npos ? nullptr : &out[at];
           }
           if (!into) return;
           into->lines.push_back(FiscalDocumentLine{r.i32(1), r.i32(2), r.text(3), r.text(4), r.real(5), r.real(6),
                                                    r.real(7), r.real(8), r.real(9), r.real(10)});
         });
  return out;
}

// Spreads the sale's discount over its lines in proportion, leaving the stamp duty out. Take 2 x
// 30 and 1 x 40, paid 91 with a duty of 1: gross is 100, the factor (91 - 1) / 100 = 0.9, and the
// lines come to 54 and 36. Their sum is the total less the duty, which the issuer adds back.
std::vector<FiscalDocumentLine> fiscal_lines_from_sale(const sales::Sale& sale, std::string_view tax_regime) {
  if (sale.items.empty() || !std::isfinite(sale.total) || !(sale.total > 0))
    fail("Une facture exige une vente positive contenant des articles");
  // Signed: a ticket may sell one article and take another back, and what
  // it was paid is what its lines come to together (as a refund of one of
  // them reads it).
  double gross = 0;
  for (const auto& it : sale.items) {
    const double amount = it.quantity * it.price;
    gross += std::isnan(amount) ? 0 : amount;
  }
  // Keeps the division below away from zero, as when articles sold and taken back cancel out (50 -
  // 50). Written as a negation, the test also refuses a NaN sum.
  if (!(gross > 0.000001)) fail("Le total brut de la vente est invalide");
  const double factor = (sale.total - sale.stampDuty) / gross;
  std::vector<FiscalDocumentLine> lines;
  lines.reserve(sale.items.size());
  std::int64_t n = 0;
  for (const auto& it : sale.items) {
    ++n;
    const double q = it.quantity, p = it.price;
    double shown = q, base = p;
    // An article sold by the pack is shown in packs with the price of one pack, the amount staying
    // the same: 24 pieces at 2 in 2 packs show as 2 at 24, still 48. `copysign` keeps a return
    // negative (-24 pieces show as -2), and the quantity test avoids showing packs on a line of
    // zero.
    if (it.packCount && q != 0 && *it.packCount > 0) {
      shown = std::copysign(*it.packCount, q);
      base = std::fabs(q) * p / *it.packCount;
    }
    // A negative or non-finite rate counts as 0, as does any rate under the exempt regime.
    const double rate = tax_regime == "exempt" ? 0 : std::max(finite_or_zero(it.vatRate), 0.0);
    FiscalDocumentLine l;
    // The 1-based position in the sale. Credit notes renumber `lineNo` but carry `sourceLineNo`
    // along, which is how an already credited line is recognised.
    l.lineNo = l.sourceLineNo = n;
    l.productId = it.id;
    l.description = it.name;
    l.quantity = shown;
    l.totalTtc = p * q * factor;
    l.taxAmount = vat::vat_included(l.totalTtc, rate);
    // Taken by subtraction, so that net and tax add up to the line's total.
    l.subtotalHt = l.totalTtc - l.taxAmount;
    l.unitPriceTtc = base * factor;
    l.vatRate = rate;
    lines.push_back(std::move(l));
  }
  return lines;
}

std::string contact_name_read(db::Connection& c, const sales::Sale& sale) {
  if (sale.clientId) {
    auto name = c.optional(c.pick("SELECT name FROM contacts WHERE id=?1", "SELECT name FROM contacts WHERE id=$1"),
                           {*sale.clientId}, [](const db::Row& r) { return r.text(0); });
    // A client id without a contact row falls through to the counter name instead of refusing the
    // sale.
    if (name) return *name;
  }
  return "Client comptoir #" + std::to_string(sale.clientNumber);
}

}  // namespace kr::documents
