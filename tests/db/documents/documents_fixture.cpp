/*
 * Builds the rows that the document tests start from and calls the issuing functions with fixed
 * people and a fixed seller. Sales are written through the sale store, while invoices, credit
 * notes and delivery notes go through their post functions, so numbering and refusals are the real
 * ones. A sale has to be added before it is refunded, invoiced or delivered, and a credit note
 * needs both an invoice and a refund first. Raw SQL helpers and a text dump of the tables let a
 * test check what was stored.
 */
#include "tests/db/documents/documents_fixture.h"

#include "db/documents/fiscal_issue.h"
#include "db/sales/sale_store.h"
#include "db/util/ids.h"

namespace kr::test {

void DocumentsTest::add_sale(const std::string& id, double total, std::vector<ItemSpec> items) {
  // These defaults come to 2 x 100 + 1 x 50 = 250, so a caller passing a total of 225 gets a sale
  // reduced by 10%.
  if (items.empty()) items = {{"p1", "Cahier", 2, 100, 19}, {"p2", "Stylo", 1, 50, 0}};
  sales::Sale s;
  s.id = id;
  s.timestamp = "2025-03-01T10:00:00.000Z";
  s.paymentMethod = "cash";
  s.clientNumber = 7;
  s.cashierName = "Ana";
  s.cashierId = "u1";
  // Taken as given and never checked against the items, which lets a test store a sale of 0 that
  // still has lines.
  s.total = total;
  for (const auto& it : items) {
    sales::SaleItem i;
    i.id = it.id;
    i.name = it.name;
    i.quantity = it.quantity;
    i.price = it.price;
    i.vatRate = it.vat;
    // Quantities keep their sign: 1 x 100 and -1 x 40 give a subtotal of 60.
    s.subtotal += it.quantity * it.price;
    s.items.push_back(i);
  }
  in_tx([&](db::Connection& c) { sales::sale_upsert(c, s); });
}

void DocumentsTest::refund(const std::string& sale_id, std::vector<std::string> item_ids) {
  in_tx([&](db::Connection& c) {
    auto s = sales::sale_get(c, sale_id);
    // Replaces the earlier list instead of adding to it: refunding p2 and then p1 in two calls
    // leaves only p1. The total and the full-refund flag are not touched here.
    s->refundedItems = std::move(item_ids);
    sales::sale_upsert(c, *s);
  });
}

seller::FiscalSellerIdentity DocumentsTest::seller() {
  seller::FiscalSellerIdentity id;
  const std::pair<const char*, const char*> values[] = {
      {"legalName", "Papeterie Amine"}, {"address", "1 rue Didouche"}, {"city", "Alger"}, {"activity", "Papeterie"},
      {"legalForm", "SARL"},            {"shareCapital", "100000"},    {"wilaya", "16"},   {"rc", "16/00-1234567B22"},
      {"nif", "000216001234567"},       {"nis", "0002160012345"},      {"ai", "16012345678"}, {"taxRegime", "vat"},
      {"currency", "DA"}};
  // Each value is placed by its member's name, so the pairs above need not follow the order of
  // kSellerMembers. A name not found there is dropped without an error.
  for (auto [member, value] : values)
    for (std::size_t i = 0; i < seller::kSellerMembers.size(); ++i)
      if (seller::kSellerMembers[i] == member) id.values[i] = value;
  return id;
}

documents::FiscalDocument DocumentsTest::invoice(const std::string& sale_id) {
  return documents::fiscal_invoice_post(db(), sale_id, "u1", "Ana", seller());
}

documents::FiscalDocument DocumentsTest::credit(const std::string& invoice_id) {
  return documents::fiscal_credit_note_post(db(), invoice_id, "u1", "Ana");
}

documents::FiscalDocument DocumentsTest::document(const std::string& id) {
  return db().run([&](db::Connection& c) { return documents::fiscal_document_read(c, id); });
}

documents::DeliveryNote DocumentsTest::deliver(const std::string& sale_id,
                                               std::vector<std::pair<std::int64_t, double>> lines,
                                               const std::string& note) {
  // With no request id, two identical calls are two separate issues, not one replayed.
  documents::DeliveryNoteRequest req{sale_id, {}, note, "", "", "u1", "Ana", std::nullopt};
  for (auto [n, q] : lines) req.drafts.push_back({n, q});
  return documents::delivery_note_post(db(), req, seller());
}

void DocumentsTest::exec(const std::string& sql) {
  db().run([&](db::Connection& c) { c.execute(sql); });
}

std::vector<std::string> DocumentsTest::texts(const std::string& sql) {
  return db().run([&](db::Connection& c) {
    return c.list(sql, {}, [](const db::Row& r) { return r.text(0); });
  });
}

// Compared before and after a refusal. The sequence tables are included so that a number used up
// shows even when no document was kept.
std::string DocumentsTest::table_dump() {
  std::string out;
  const char* queries[] = {
      "SELECT id||'|'||status||'|'||number||'|'||total_ttc||'|'||COALESCE(void_reason,'') FROM fiscal_documents "
      "ORDER BY id",
      "SELECT document_id||'|'||line_no||'|'||quantity FROM fiscal_document_lines ORDER BY document_id, line_no",
      "SELECT document_id||'|'||print_number FROM fiscal_document_prints ORDER BY document_id, print_number",
      "SELECT kind||'|'||fiscal_year||'|'||next_number FROM fiscal_sequences ORDER BY kind, fiscal_year",
      "SELECT id||'|'||status||'|'||note FROM delivery_notes ORDER BY id",
      "SELECT document_id||'|'||line_no||'|'||quantity FROM delivery_note_lines ORDER BY document_id, line_no",
      "SELECT fiscal_year||'|'||next_number FROM delivery_note_sequences ORDER BY fiscal_year",
  };
  for (const char* q : queries)
    for (const auto& t : texts(q)) out += t + "\n";
  return out;
}

std::string DocumentsTest::year_now() { return now_timestamp_text().substr(0, 4); }
std::int32_t DocumentsTest::year_now_int() { return std::stoi(year_now()); }

}  // namespace kr::test
