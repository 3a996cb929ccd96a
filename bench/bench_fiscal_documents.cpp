// What the back office waits for with a year of invoices on file (SQLite,
// WAL): fiscal_documents_list of 10,000 five-line documents through the
// dispatcher against a bare read of the same rows, and fiscal_invoice_issue
// on that history against a bare transaction writing the same rows (the
// counter, the document and its five lines). Same file, same run, each work
// timed in turns with its baseline.
// Targets: both at most 3x their baseline.
//
// KR_BENCH_QUICK=1 times fewer calls on the same history.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_till.h"
#include "bench/bench_timing.h"
#include "db/documents/fiscal_issue.h"
#include "db/sales/sale_store.h"
#include "db/store_profile/store_profile.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kDocuments = 10000;

json legal_identity() {
  return {{"legalName", "Papeterie Amine"}, {"address", "1 rue Didouche"}, {"city", "Alger"},
          {"activity", "Papeterie"},        {"legalForm", "SARL"},         {"shareCapital", "100000"},
          {"wilaya", "16"},                 {"rc", "16/00-1234567B22"},    {"nif", "000216001234567"},
          {"nis", "0002160012345"},         {"ai", "16012345678"},         {"taxRegime", "vat"}};
}

kr::sales::Sale five_line_sale(const std::string& id) {
  kr::sales::Sale s;
  s.id = id;
  s.timestamp = "2025-03-01T10:00:00.000Z";
  s.paymentMethod = "cash";
  s.clientNumber = 3;
  s.cashierName = "Admin";
  s.cashierId = "manager-1";
  for (int i = 0; i < 5; ++i) {
    kr::sales::SaleItem it;
    it.id = "p" + std::to_string(i);
    it.name = "Article " + std::to_string(i);
    it.quantity = 1 + i;
    it.price = 100;
    it.vatRate = 19;
    s.items.push_back(it);
    s.subtotal += it.quantity * it.price;
  }
  s.total = s.subtotal;
  return s;
}

// The history: sales and their invoices written as the issue writes them,
// in one transaction, numbered in the year's series.
void fill(kr::bench::SignedInTill& till, const kr::seller::FiscalSellerIdentity& seller) {
  till.db->transact([&](kr::db::Connection& c) {
    for (int i = 0; i < kDocuments; ++i) {
      const auto sale = five_line_sale("hist-" + std::to_string(i));
      kr::sales::sale_upsert(c, sale);
      kr::documents::FiscalDocument d;
      d.id = "invoice-hist-" + std::to_string(i);
      d.kind = "invoice";
      d.sourceSaleId = sale.id;
      d.customerName = "Client comptoir #3";
      d.paymentMethod = "cash";
      char at[32];
      std::snprintf(at, sizeof at, "2025-%02d-%02dT10:%02d:%02d.000Z", 1 + i % 12, 1 + i % 28, i % 60, i / 60 % 60);
      d.issuedAt = at;
      d.issuedBy = "manager-1";
      d.issuedByName = "Admin";
      d.seller = seller;
      d.lines = kr::documents::fiscal_lines_from_sale(sale, "vat");
      for (const auto& l : d.lines) {
        d.subtotalHt += l.subtotalHt;
        d.taxTotal += l.taxAmount;
        d.totalTtc += l.totalTtc;
      }
      d.number = kr::documents::fiscal_number_format("invoice", 2025,
                                                     kr::documents::fiscal_sequence_next(c, "invoice", 2025));
      kr::documents::fiscal_document_insert(c, d);
    }
  });
}

template <class F>
double per_call_us(int calls, F&& fn) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) fn(i);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

// Every column of every document and line, read and touched.
std::size_t bare_read(sqlite3* raw) {
  static kr::bench::Stmt docs(raw,
                              "SELECT id,kind,number,status,source_sale_id,original_invoice_id,customer_id,"
                              "customer_name,payment_method,issued_at,issued_by,issued_by_name,voided_at,voided_by,"
                              "voided_by_name,void_reason,subtotal_ht,tax_total,total_ttc,seller_json,stamp_duty FROM "
                              "fiscal_documents ORDER BY issued_at DESC,number DESC");
  static kr::bench::Stmt lines(raw, "SELECT * FROM fiscal_document_lines ORDER BY document_id,line_no");
  std::size_t bytes = 0;
  for (sqlite3_stmt* s : {docs.s, lines.s}) {
    while (sqlite3_step(s) == SQLITE_ROW)
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        // Each value in its stored type, as a reader of the rows would take it.
        if (sqlite3_column_type(s, i) == SQLITE_TEXT) {
          sqlite3_column_text(s, i);
          bytes += static_cast<std::size_t>(sqlite3_column_bytes(s, i));
        } else {
          bytes += sqlite3_column_double(s, i) != 0;
        }
      }
    sqlite3_reset(s);
  }
  return bytes;
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int list_calls = quick ? 5 : 11;
  const int issue_calls = quick ? 200 : 1000;
  kr::bench::SignedInTill till("kr-bench-fiscal-", "bench-fiscal-pc");
  till.run("profile_save_active", {{"profile", {{"legalIdentity", legal_identity()}}}, {"authToken", till.token}});
  const auto seller = kr::seller::fiscal_seller_check(kr::db::active_store_profile(*till.db));
  const auto fill_start = Clock::now();
  fill(till, seller);
  till.db->transact([&](kr::db::Connection& c) {
    for (int i = 0; i < issue_calls; ++i) kr::sales::sale_upsert(c, five_line_sale("new-" + std::to_string(i)));
  });
  std::printf("history: %d five-line invoices (filled in %.1f s)\n", kDocuments,
              std::chrono::duration<double>(Clock::now() - fill_start).count());

  // The list.
  std::size_t listed = 0;
  auto list = [&](int) { listed = till.run("fiscal_documents_list", {{"authToken", till.token}}).size(); };
  auto bare = [&](int) {
    if (till.db->run([&](kr::db::Connection&) { return bare_read(till.raw); }) == 0) std::abort();
  };
  // The list without the command layer and its JSON.
  auto read = [&](int) {
    if (kr::documents::fiscal_documents_read(*till.db).size() != kDocuments) std::abort();
  };
  // The list and its bare read in turns (medians), so that a neighbour's
  // burst weighs on both alike; the read alone after them.
  const auto [list_us, bare_us] = kr::bench::paired_median_us(list_calls, [](int) {}, list, bare);
  read(0);
  const double read_us = per_call_us(list_calls, read);
  std::printf("bare read of the rows: %.1f ms; fiscal_documents_list: %.1f ms (%zu bytes; read in %.1f ms)\n",
              bare_us / 1000, list_us / 1000, listed, read_us / 1000);

  // The issue, alternated with its bare twin so both see the same file.
  kr::bench::Stmt begin(till.raw, "BEGIN DEFERRED"), commit(till.raw, "COMMIT");
  kr::bench::Stmt counter(till.raw,
                          "INSERT INTO fiscal_sequences(kind,fiscal_year,next_number) VALUES('credit_note',1999,2) "
                          "ON CONFLICT(kind,fiscal_year) DO UPDATE SET next_number=next_number+1 "
                          "RETURNING next_number-1");
  kr::bench::Stmt doc(till.raw,
                      "INSERT INTO fiscal_documents(id,kind,number,status,source_sale_id,customer_name,payment_method,"
                      "issued_at,issued_by,issued_by_name,subtotal_ht,tax_total,total_ttc,stamp_duty,seller_json) "
                      "VALUES(?1,'credit_note',?2,'issued',?3,'Client comptoir #3','cash','2025-06-01T10:00:00.000Z',"
                      "'manager-1','Admin',1300,207.5,1500,0,?4)");
  kr::bench::Stmt line(till.raw,
                       "INSERT INTO fiscal_document_lines(document_id,line_no,source_line_no,product_id,description,"
                       "quantity,unit_price_ttc,vat_rate,subtotal_ht,tax_amount,total_ttc) VALUES(?1,?2,?2,'p1',"
                       "'Article 1',2,100,19,168.07,31.93,200)");
  const std::string seller_json = kr::seller::fiscal_seller_snapshot(seller);
  double issue_us = 0, bare_issue_us = 0;
  for (int i = 0; i < issue_calls; ++i) {
    const std::string n = std::to_string(i);
    auto t0 = Clock::now();
    till.run("fiscal_invoice_issue", {{"saleId", "new-" + n}, {"authToken", till.token}});
    auto t1 = Clock::now();
    till.db->run([&](kr::db::Connection&) {
      begin.step();
      counter.step();
      doc.text(1, "bare-" + n).text(2, "AVO-1999-" + n).text(3, "new-" + n).text(4, seller_json).step();
      for (int l = 1; l <= 5; ++l) {
        line.text(1, "bare-" + n);
        sqlite3_bind_int(line.s, 2, l);
        line.step();
      }
      commit.step();
    });
    auto t2 = Clock::now();
    issue_us += std::chrono::duration<double, std::micro>(t1 - t0).count();
    bare_issue_us += std::chrono::duration<double, std::micro>(t2 - t1).count();
  }
  issue_us /= issue_calls;
  bare_issue_us /= issue_calls;
  std::printf("bare transaction of the rows: %.0f us; fiscal_invoice_issue: %.0f us\n", bare_issue_us, issue_us);
  const double list_ratio = list_us / bare_us, issue_ratio = issue_us / bare_issue_us;
  std::printf("list/bare ratio: %.2f (target <= 3); issue/bare ratio: %.2f (target <= 3)\n", list_ratio, issue_ratio);
  return list_ratio <= 3.0 && issue_ratio <= 3.0 ? 0 : 1;
}
