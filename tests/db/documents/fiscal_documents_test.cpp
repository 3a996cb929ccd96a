// Invoices, credit notes, voids and prints on both dialects: the frozen
// lines of an invoice, one invoice per sale ever, numbering without gaps
// across refusals and years, and the schema's guards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "db/documents/fiscal_issue.h"
#include "db/frame/pg_connection.h"
#include "db/sales/sale_store.h"
#include "db/util/clock.h"
#include "db/util/ids.h"
#include "tests/db/documents/documents_fixture.h"

namespace kr::test {
namespace {

using documents::FiscalDocument;

class FiscalDocuments : public DocumentsTest {};

TEST_P(FiscalDocuments, InvoiceFreezesTheSaleOnce) {
  add_sale("s1", 225);
  const FiscalDocument d = invoice("s1");
  EXPECT_EQ(d.number, "FAC-" + year_now() + "-000001");
  ASSERT_EQ(d.lines.size(), 2u);
  EXPECT_DOUBLE_EQ(d.lines[0].totalTtc, 180.0);
  EXPECT_DOUBLE_EQ(d.lines[1].totalTtc, 45.0);
  EXPECT_DOUBLE_EQ(d.lines[0].unitPriceTtc, 90.0);
  EXPECT_DOUBLE_EQ(d.lines[1].unitPriceTtc, 45.0);
  EXPECT_DOUBLE_EQ(d.lines[0].taxAmount, 180.0 * 19 / 119);
  EXPECT_DOUBLE_EQ(d.lines[0].subtotalHt, 180.0 - 180.0 * 19 / 119);
  EXPECT_EQ(d.customerName, "Client comptoir #7");
  EXPECT_FALSE(d.customerId);

  // The stored copy reads back as it was built, seller included.
  const FiscalDocument stored = document(d.id);
  EXPECT_EQ(stored.printCount, 0);
  EXPECT_EQ(stored.seller.values, seller().values);
  EXPECT_EQ(stored.lines.size(), 2u);
  EXPECT_EQ(json::to_json_text(stored), json::to_json_text(d));

  // Again, and after a void: refused, and the refused draws gave nothing back.
  EXPECT_EQ(error_text([&] { invoice("s1"); }), "Cette vente possède déjà une facture");
  documents::fiscal_document_void_post(db(), d.id, "erreur", "u1", "Ana");
  EXPECT_EQ(error_text([&] { invoice("s1"); }), "Cette vente possède déjà une facture");
  EXPECT_EQ(count("SELECT next_number FROM fiscal_sequences WHERE kind='invoice'"), 2);
  add_sale("s2", 225);
  EXPECT_EQ(invoice("s2").number, "FAC-" + year_now() + "-000002");
}

// A ticket that sold one article and took another back: its invoice lines
// are the lines as paid, and come to what the ticket was paid.
TEST_P(FiscalDocuments, AnInvoiceOfATicketThatAlsoTookGoodsBack) {
  add_sale("m", 60, {{"A", "Cahier", 1, 100, 19}, {"B", "Stylo", -1, 40, 19}});
  const FiscalDocument d = invoice("m");
  ASSERT_EQ(d.lines.size(), 2u);
  EXPECT_DOUBLE_EQ(d.lines[0].totalTtc, 100.0);
  EXPECT_DOUBLE_EQ(d.lines[1].totalTtc, -40.0);
  EXPECT_NEAR(d.totalTtc, 60.0, 1e-9);
}

TEST_P(FiscalDocuments, InvoiceRefusalsUseNoNumber) {
  add_sale("zero", 0);
  add_sale("flat", 10, {{"p1", "Rien", 0, 100, 19}});
  struct Case {
    const char* sale;
    const char* error;
  };
  for (const Case& k : {Case{"zero", "Une facture exige une vente positive contenant des articles"},
                        Case{"flat", "Le total brut de la vente est invalide"}, Case{"nope", "Vente introuvable"}}) {
    SCOPED_TRACE(k.sale);
    EXPECT_EQ(error_text([&] { invoice(k.sale); }), k.error);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_sequences"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_documents"), 0);
}

TEST_P(FiscalDocuments, CreditNotesVoidsAndPrints) {
  add_sale("s1", 225);
  const FiscalDocument inv = invoice("s1");
  EXPECT_EQ(error_text([&] { credit(inv.id); }), "Aucun nouvel article remboursé à créditer");
  refund("s1", {"p2"});
  const FiscalDocument avo = credit(inv.id);
  EXPECT_EQ(avo.number, "AVO-" + year_now() + "-000001");
  ASSERT_EQ(avo.lines.size(), 1u);
  EXPECT_EQ(avo.lines[0].lineNo, 1);
  EXPECT_EQ(avo.lines[0].sourceLineNo, 2);
  EXPECT_EQ(avo.stampDuty, 0.0);
  EXPECT_EQ(avo.originalInvoiceId, inv.id);
  EXPECT_DOUBLE_EQ(avo.totalTtc, 45.0);
  EXPECT_EQ(error_text([&] { credit(inv.id); }), "Aucun nouvel article remboursé à créditer");
  EXPECT_EQ(error_text([&] { credit(avo.id); }), "L'avoir exige une facture émise et non annulée");
  EXPECT_EQ(error_text([&] { credit("nope"); }), "Document fiscal introuvable");

  auto void_doc = [&](const std::string& id, const std::string& reason) {
    return documents::fiscal_document_void_post(db(), id, reason, "u1", "Ana");
  };
  EXPECT_EQ(error_text([&] { void_doc(inv.id, "erreur"); }), "Annulez d'abord les avoirs liés à cette facture");
  EXPECT_EQ(error_text([&] { void_doc(avo.id, "  "); }), "Le motif d'annulation est obligatoire");
  const FiscalDocument voided = void_doc(avo.id, "  erreur ");
  EXPECT_EQ(voided.status, "void");
  EXPECT_EQ(voided.voidReason, "erreur");
  EXPECT_EQ(voided.voidedBy, "u1");
  EXPECT_EQ(error_text([&] { void_doc(avo.id, "encore"); }), "Ce document est déjà annulé");
  // A voided credit note frees its lines for a new one.
  // Voided by its id: the list's newest-first order ties when two documents
  // share their millisecond, which a fast machine reaches.
  const FiscalDocument second = credit(inv.id);
  EXPECT_EQ(second.number, "AVO-" + year_now() + "-000002");
  void_doc(second.id, "x");
  EXPECT_EQ(void_doc(inv.id, "fin").status, "void");

  const auto p1 = documents::fiscal_print_record(db(), inv.id, "u2", "Bob");
  const auto p2 = documents::fiscal_print_record(db(), inv.id, "u2", "Bob");
  EXPECT_EQ(p1.printNumber, 1);
  EXPECT_FALSE(p1.isCopy);
  EXPECT_EQ(p1.document.printCount, 1);
  EXPECT_EQ(p2.printNumber, 2);
  EXPECT_TRUE(p2.isCopy);
  EXPECT_EQ(p2.document.printCount, 2);
  EXPECT_FALSE(error_text([&] { documents::fiscal_print_record(db(), "nope", "u2", "Bob"); }).empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_document_prints"), 2);
  // Recorded again after a lost reply, a print answers the print it recorded.
  const auto p3 = documents::fiscal_print_record(db(), inv.id, "u2", "Bob", "print-3");
  const auto again = documents::fiscal_print_record(db(), inv.id, "u2", "Bob", "print-3");
  EXPECT_EQ(p3.printNumber, 3);
  EXPECT_EQ(again.printNumber, 3);
  EXPECT_EQ(again.document.printCount, 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_document_prints"), 3);

  const auto all = documents::fiscal_documents_read(db());
  ASSERT_EQ(all.size(), 3u);
  for (const auto& d : all) EXPECT_EQ(d.status, "void");
}

// The list reads every document and every line in two statements and shares
// the sellers and lines out by document: each listed document reads as it
// does alone, newest first (time, then number), sellers changing between
// documents, lines of one and of two, a print and a void among them.
// Each document write sent again after its reply was lost answers what the
// first did: an issue answered "déjà une facture" or "Aucun nouvel article",
// a delivery note was issued a second time for what was left to deliver, and
// a void or cancel answered "déjà annulé", so the manager took a done write
// for a refused one. The same id for another content is refused.
TEST_P(FiscalDocuments, EachWriteSentAgainAnswersWhatItDid) {
  add_sale("s1", 225);
  const auto issue = [&](const std::string& request) {
    return documents::fiscal_invoice_post(db(), "s1", "u1", "Ana", seller(), request);
  };
  const FiscalDocument inv = issue("req-inv");
  EXPECT_EQ(issue("req-inv").id, inv.id);
  EXPECT_EQ(error_text([&] { documents::fiscal_invoice_post(db(), "s1", "u2", "Bob", seller(), "req-inv"); }),
            "Identifiant de requête déjà utilisé");
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_documents"), 1);

  refund("s1", {"p1"});
  const auto credit_once = [&] { return documents::fiscal_credit_note_post(db(), inv.id, "u1", "Ana", "req-avo"); };
  const FiscalDocument avo = credit_once();
  EXPECT_EQ(credit_once().id, avo.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_documents WHERE kind = 'credit_note'"), 1);

  const auto void_doc = [&](const std::string& reason, const std::optional<std::string>& request) {
    return documents::fiscal_document_void_post(db(), avo.id, reason, "u1", "Ana", request);
  };
  const FiscalDocument voided = void_doc("erreur", "req-void-1");
  const FiscalDocument again = void_doc("erreur", "req-void-1");
  EXPECT_EQ(again.status, "void");
  EXPECT_EQ(again.voidedAt, voided.voidedAt);
  EXPECT_EQ(error_text([&] { void_doc("autre", "req-void-1"); }), "Identifiant de requête déjà utilisé");
  EXPECT_EQ(error_text([&] { void_doc("erreur", "req-void-2"); }), "Ce document est déjà annulé");
  EXPECT_EQ(error_text([&] { void_doc("erreur", std::string(129, 'x')); }), "Identifiant de requête invalide");

  add_sale("s2", 550, {{"p1", "Cahier", 5, 100, 19}});
  const auto deliver_once = [&](double quantity) {
    documents::DeliveryNoteRequest req{"s2", {{1, quantity}}, "", "", "", "u1", "Ana", "req-bl"};
    return documents::delivery_note_post(db(), req, seller());
  };
  const auto note = deliver_once(2);
  EXPECT_EQ(deliver_once(2).id, note.id);
  EXPECT_EQ(error_text([&] { deliver_once(3); }), "Identifiant de requête déjà utilisé");
  EXPECT_EQ(count("SELECT COUNT(*) FROM delivery_notes"), 1);
  const auto cancel = [&](const std::optional<std::string>& request) {
    return documents::delivery_note_cancel_post(db(), note.id, "erreur", "u9", request);
  };
  const auto cancelled = cancel("req-bl-1");
  EXPECT_EQ(cancel("req-bl-1").cancelledAt, cancelled.cancelledAt);
  EXPECT_EQ(error_text([&] { cancel("req-bl-2"); }), "Bon de livraison absent ou déjà annulé");
  EXPECT_EQ(count("SELECT COUNT(*) FROM delivery_notes WHERE status = 'cancelled'"), 1);
}

TEST_P(FiscalDocuments, ListedAsEachReadsAlone) {
  auto other = seller();
  other.values[0] = "Autre raison sociale";
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) {
    const std::string sale = "s" + std::to_string(i);
    if (i % 2) add_sale(sale, 100, {{"p1", "Cahier", 1, 100, 19}});
    else add_sale(sale, 225);
    ids.push_back(documents::fiscal_invoice_post(db(), sale, "u1", "Ana", i % 3 == 1 ? other : seller()).id);
  }
  refund("s4", {"p2"});
  ids.push_back(credit(ids[4]).id);
  documents::fiscal_print_record(db(), ids[2], "u2", "Bob");
  documents::fiscal_document_void_post(db(), ids[3], "erreur", "u1", "Ana");

  const auto listed = documents::fiscal_documents_read(db());
  const auto order = texts("SELECT id FROM fiscal_documents ORDER BY issued_at DESC, number DESC");
  ASSERT_EQ(listed.size(), ids.size());
  ASSERT_EQ(order.size(), ids.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].id, order[i]);
    EXPECT_EQ(json::to_json_text(listed[i]), json::to_json_text(document(order[i])));
  }
}

TEST_P(FiscalDocuments, SeriesRestartEachUtcYear) {
  using namespace std::chrono;
  add_sale("a", 225);
  add_sale("b", 225);
  refund("a", {"p2"});
  refund("b", {"p2"});
  std::string first_bl, second_bl;
  {
    ScopedClock clock(sys_days{2025y / December / 31} + 23h + 59min + 59s + 999ms);
    const auto inv = invoice("a");
    EXPECT_EQ(inv.number, "FAC-2025-000001");
    EXPECT_EQ(inv.issuedAt, "2025-12-31T23:59:59.999Z");
    EXPECT_EQ(credit(inv.id).number, "AVO-2025-000001");
    EXPECT_EQ(deliver("a", {{1, 1}}).number, "BL-2025-000001");
  }
  ScopedClock clock(sys_days{2026y / January / 1});
  const auto inv = invoice("b");
  EXPECT_EQ(inv.number, "FAC-2026-000001");
  EXPECT_EQ(credit(inv.id).number, "AVO-2026-000001");
  EXPECT_EQ(deliver("b", {{1, 1}}).number, "BL-2026-000001");
}

// The schema refuses every change but a void, whatever code tries it.
TEST_P(FiscalDocuments, GuardsRefuseFrozenChanges) {
  add_sale("s1", 225);
  const FiscalDocument inv = invoice("s1");
  documents::fiscal_print_record(db(), inv.id, "u1", "Ana");
  deliver("s1", {{1, 1}});
  const std::string doc_guard = "invalid fiscal document mutation";
  const std::string pg_frozen = "fiscal records are immutable";
  struct Case {
    std::string sql, sqlite_error, pg_error;
  };
  const std::string id = "'" + inv.id + "'";
  const Case cases[] = {
      {"UPDATE fiscal_documents SET total_ttc=1 WHERE id=" + id, doc_guard, doc_guard},
      {"UPDATE fiscal_documents SET stamp_duty=1 WHERE id=" + id, "fiscal stamp duty is immutable", doc_guard},
      {"UPDATE fiscal_documents SET status='void' WHERE id=" + id, doc_guard, doc_guard},
      {"DELETE FROM fiscal_documents", "fiscal documents are immutable", pg_frozen},
      {"UPDATE fiscal_document_lines SET quantity=9", "fiscal lines are immutable", pg_frozen},
      {"DELETE FROM fiscal_document_lines", "fiscal lines are immutable", pg_frozen},
      {"UPDATE fiscal_document_prints SET print_number=9", "fiscal print log is append-only", pg_frozen},
      {"DELETE FROM fiscal_document_prints", "fiscal print log is append-only", pg_frozen},
      {"UPDATE delivery_notes SET note='x'", "invalid delivery note mutation", "invalid delivery note mutation"},
      {"DELETE FROM delivery_notes", "delivery notes cannot be deleted", pg_frozen},
      {"UPDATE delivery_note_lines SET quantity=9", "delivery note lines are immutable", pg_frozen},
      {"DELETE FROM delivery_note_lines", "delivery note lines are immutable", pg_frozen},
      {"UPDATE fiscal_sequences SET next_number=1", "fiscal numbering cannot go back",
       "fiscal numbering cannot go back"},
      {"DELETE FROM fiscal_sequences", "fiscal numbering cannot go back", "fiscal numbering cannot go back"},
      {"UPDATE delivery_note_sequences SET fiscal_year=1999", "fiscal numbering cannot go back",
       "fiscal numbering cannot go back"},
      {"DELETE FROM delivery_note_sequences", "fiscal numbering cannot go back", "fiscal numbering cannot go back"},
  };
  const std::string before = table_dump();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    const std::string e = error_text([&] { exec(k.sql); });
    EXPECT_NE(e.find(sqlite() ? k.sqlite_error : k.pg_error), std::string::npos) << e;
  }
  EXPECT_EQ(table_dump(), before);
  // The void itself, once, and a second one refused by the same guard.
  const std::string void_sql = "UPDATE fiscal_documents SET status='void',voided_at='t',voided_by='u',"
                               "voided_by_name='n',void_reason='r' WHERE id=" + id;
  exec(void_sql);
  EXPECT_NE(error_text([&] { exec(void_sql); }).find(doc_guard), std::string::npos);
  const std::string cancel_sql = "UPDATE delivery_notes SET status='cancelled',cancelled_at='t',cancelled_by='u',"
                                 "cancellation_reason='r'";
  exec(cancel_sql);
  EXPECT_NE(error_text([&] { exec(cancel_sql); }).find("invalid delivery note mutation"), std::string::npos);
}

// Another till puts the sale on account while the invoice is issued: the
// invoice read the sale without waiting, and said it was paid in cash while
// the sale went on the customer's account beside it.
TEST_P(FiscalDocuments, AnInvoiceWaitsForTheTillChangingItsSale) {
  if (sqlite()) GTEST_SKIP() << "several tills share only a PostgreSQL database";
  add_sale("s1", 225);
  exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', 0)");
  auto other = connect();
  auto watcher = connect();
  other->batch("BEGIN");
  other->execute("SELECT id FROM sales WHERE id = 's1' FOR UPDATE");
  other->execute("UPDATE sales SET payment_method = 'credit', client_id = 'c1' WHERE id = 's1'");
  std::atomic<bool> done{false};
  documents::FiscalDocument issued;
  std::thread till([&] {
    issued = invoice("s1");
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool waiting = false;
  while (!done && !(waiting = watcher->exists("SELECT 1 FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                              "AND query LIKE 'SELECT 1 FROM sales%FOR SHARE'")) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(waiting);
  other->batch("COMMIT");
  till.join();
  EXPECT_EQ(issued.paymentMethod, "credit");
  EXPECT_EQ(issued.customerId, "c1");
}

// A till's document waits (behind another till holding its sale) while a
// second till issues one of another sale: the document numbered after it
// must not bear an earlier issue time, or the series stops running in time
// order.
TEST_P(FiscalDocuments, NumbersFollowTheIssueTimesOfTwoTills) {
  if (sqlite()) GTEST_SKIP() << "several tills share only a PostgreSQL database";
  struct Issued {
    std::string number, issued_at;
  };
  struct Case {
    const char* name;
    const char* hold;     // what the other till holds of sale 's1'
    const char* waiting;  // the statement the first till then waits on
    std::function<Issued(db::DbState&, const std::string&)> issue;
    std::string table;
    std::function<std::string(std::int64_t)> number;
  };
  const std::vector<Case> cases = {
      {"invoice", "SELECT id FROM sales WHERE id = 's1' FOR UPDATE", "SELECT 1 FROM sales%FOR SHARE",
       [](db::DbState& h, const std::string& sale) {
         const auto d = documents::fiscal_invoice_post(h, sale, "u1", "Ana", seller());
         return Issued{d.number, d.issuedAt};
       },
       "fiscal_documents",
       [](std::int64_t n) { return documents::fiscal_number_format("invoice", year_now_int(), n); }},
      {"delivery note", "SELECT pg_advisory_xact_lock(hashtext('s1')::bigint)", "SELECT pg_advisory_xact_lock%",
       [](db::DbState& h, const std::string& sale) {
         documents::DeliveryNoteRequest req{sale, {{1, 1}}, "", "", "", "u1", "Ana", std::nullopt};
         const auto n = documents::delivery_note_post(h, req, seller());
         return Issued{n.number, n.issuedAt};
       },
       "delivery_notes",
       [](std::int64_t n) { return documents::yearly_number_text("BL", year_now_int(), n); }},
  };
  add_sale("s1", 225);
  add_sale("s2", 225);
  auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
  auto watcher = connect();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto holder = connect();
    holder->batch("BEGIN");
    holder->execute(k.hold);
    std::atomic<bool> done{false};
    Issued waited;
    std::thread till([&] {
      waited = k.issue(db(), "s1");
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool waiting = false;
    while (!done &&
           !(waiting = watcher->exists("SELECT 1 FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND query LIKE $1",
                                       {std::string(k.waiting)})) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(waiting);
    // The clock moves on while the first till waits.
    const std::string before = now_timestamp_text();
    while (now_timestamp_text() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Issued first = k.issue(*other, "s2");
    holder->batch("COMMIT");
    till.join();
    EXPECT_EQ(first.number, k.number(1));
    EXPECT_EQ(waited.number, k.number(2));
    EXPECT_GE(waited.issued_at, first.issued_at);
    EXPECT_EQ(texts("SELECT number FROM " + k.table + " ORDER BY issued_at, number"),
              (std::vector<std::string>{first.number, waited.number}));
  }
}

// Two tills on one PostgreSQL database.
TEST_P(FiscalDocuments, TwoTillsNumberWithoutGapsOrDoubles) {
  if (sqlite()) GTEST_SKIP() << "one connection";
  for (int i = 0; i < 20; ++i) add_sale("s" + std::to_string(i), 225);
  auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
  auto issue_from = [&](db::DbState* handle, int first) {
    for (int i = first; i < first + 10; ++i)
      documents::fiscal_invoice_post(*handle, "s" + std::to_string(i), "u1", "Ana", seller());
  };
  std::thread a(issue_from, &db(), 0), b(issue_from, other.get(), 10);
  a.join();
  b.join();
  const auto numbers = texts("SELECT number FROM fiscal_documents ORDER BY number");
  ASSERT_EQ(numbers.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(numbers[i], documents::fiscal_number_format("invoice", year_now_int(), i + 1));

  const std::string id = texts("SELECT id FROM fiscal_documents")[0];
  auto print_from = [&](db::DbState* handle) {
    for (int i = 0; i < 5; ++i) documents::fiscal_print_record(*handle, id, "u1", "Ana");
  };
  std::thread c(print_from, &db()), d(print_from, other.get());
  c.join();
  d.join();
  const auto prints = texts("SELECT print_number::text FROM fiscal_document_prints p ORDER BY p.print_number");
  ASSERT_EQ(prints.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(prints[i], std::to_string(i + 1));

  // One refunded line credited by both at once: one credit note.
  refund("s0", {"p2"});
  const std::string invoice = texts("SELECT id FROM fiscal_documents WHERE source_sale_id='s0'")[0];
  std::string credits[2];
  auto credit_from = [&](db::DbState* handle, std::string* error) {
    *error = error_text([&] { documents::fiscal_credit_note_post(*handle, invoice, "u1", "Ana"); });
  };
  std::thread g(credit_from, &db(), &credits[0]), h(credit_from, other.get(), &credits[1]);
  g.join();
  h.join();
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_documents WHERE kind='credit_note'"), 1);
  EXPECT_EQ(credits[0] == "<no error>" ? credits[1] : credits[0], "Aucun nouvel article remboursé à créditer");

  // The last quantity of a line (one not refunded), delivered by both at
  // once: one note.
  std::string errors[2];
  auto deliver_from = [&](db::DbState* handle, std::string* error) {
    *error = error_text([&] {
      documents::DeliveryNoteRequest req{"s0", {{1, 2}}, "", "", "", "u1", "Ana", std::nullopt};
      documents::delivery_note_post(*handle, req, seller());
    });
  };
  std::thread e(deliver_from, &db(), &errors[0]), f(deliver_from, other.get(), &errors[1]);
  e.join();
  f.join();
  EXPECT_EQ(count("SELECT COUNT(*) FROM delivery_notes"), 1);
  const std::string refused = "Quantité non disponible à livrer pour Cahier";
  EXPECT_TRUE((errors[0] == refused && errors[1] == "<no error>") || (errors[1] == refused && errors[0] == "<no error>"))
      << errors[0] << " / " << errors[1];
}

KR_BOTH_DIALECTS(FiscalDocuments);

}  // namespace
}  // namespace kr::test
