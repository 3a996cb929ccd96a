#pragma once
// Invoices ("FAC") and credit notes ("AVO"): the stored record with its lines
// and frozen seller, the yearly counters, and the writer and reader the
// issuing operations share. A document is born "issued" and may only become
// "void"; the schema's triggers refuse every other change.
//
// These run inside the caller's transaction (or plain connection) and commit
// nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/json/record.h"
#include "db/sales/sale.h"
#include "db/seller/seller_identity.h"

namespace kr::documents {

struct FiscalDocumentLine {
  std::int64_t lineNo = 0;
  std::int64_t sourceLineNo = 0;
  std::string productId;
  std::string description;
  double quantity = 0;
  double unitPriceTtc = 0;
  double vatRate = 0;
  double subtotalHt = 0;
  double taxAmount = 0;
  double totalTtc = 0;
};

struct FiscalDocument {
  std::string id;
  std::string kind;  // "invoice" or "credit_note"
  std::string number;
  std::string status = "issued";  // or "void"
  std::string sourceSaleId;
  std::optional<std::string> originalInvoiceId;
  std::optional<std::string> customerId;
  std::string customerName;
  std::string paymentMethod;
  std::string issuedAt;
  std::string issuedBy;
  std::string issuedByName;
  std::optional<std::string> voidedAt;
  std::optional<std::string> voidedBy;
  std::optional<std::string> voidedByName;
  std::optional<std::string> voidReason;
  double subtotalHt = 0;
  double taxTotal = 0;
  double totalTtc = 0;
  double stampDuty = 0;
  seller::FiscalSellerIdentity seller;
  std::vector<FiscalDocumentLine> lines;
  std::int64_t printCount = 0;
};

// The calendar year of a UTC time-stamp text, so a number's year is the
// year of the time stored beside it.
std::int32_t fiscal_year_of(std::string_view issued_at);

// Draws the next value of the (kind, year) series: 1 on the first use (the
// row is created holding 2), then the value the row held. PostgreSQL keeps
// the row locked to the end of the caller's transaction.
std::int64_t fiscal_sequence_next(db::Connection& c, std::string_view kind, std::int32_t year);

// A value drawn from a yearly series with the issue time that goes beside it.
struct YearlyDraw {
  std::string issued_at;
  std::int32_t year = 0;
  std::int64_t value = 0;
};

// Takes the issue time when the number is drawn, not when the request came
// in: a till that waited (behind its own PC's other writes, or another till
// holding the sale) would otherwise store a number above another till's
// with an earlier time. The time is read just before drawing (its year picks
// the series) and read again once `draw` holds the series' counter, so the
// times of a series run with its numbers; across a turn of the year the
// first reading stays, its number being of that year.
YearlyDraw draw_at_issue_time(db::Connection& c,
                              const std::function<std::int64_t(db::Connection&, std::int32_t)>& draw);

// "FAC-2025-000001" (invoice) or "AVO-2025-000001"; six digits at least.
std::string fiscal_number_format(std::string_view kind, std::int32_t year, std::int64_t value);
// The same padding for any prefix ("BL" of delivery notes).
std::string yearly_number_text(std::string_view prefix, std::int32_t year, std::int64_t value);

// Writes the document row (status "issued", no void fields) and its lines.
void fiscal_document_insert(db::Connection& c, const FiscalDocument& d);

// The document with its lines, seller and print count; "Document fiscal
// introuvable" when no document has this id. A stored seller that does not
// read gives the all-empty identity.
FiscalDocument fiscal_document_read(db::Connection& c, const std::string& id);

// Every document with its lines, newest first (issued_at, then number,
// descending): two reads, whatever the number of documents.
std::vector<FiscalDocument> fiscal_documents_read_all(db::Connection& c);

// The lines of an invoice of `sale`, priced after its discount; refusals:
// "Une facture exige une vente positive contenant des articles", "Le total
// brut de la vente est invalide".
std::vector<FiscalDocumentLine> fiscal_lines_from_sale(const sales::Sale& sale, std::string_view tax_regime);

// The sale's customer name: the contact's name, else "Client comptoir #"
// and the client number.
std::string contact_name_read(db::Connection& c, const sales::Sale& sale);

}  // namespace kr::documents

template <>
struct kr::json::Codec<kr::seller::FiscalSellerIdentity> {
  static kr::seller::FiscalSellerIdentity from_value(const nlohmann::json& v) {
    return kr::seller::fiscal_seller_parse(v.dump());
  }
  static kr::seller::FiscalSellerIdentity from_text(TextReader& t) { return from_value(t.read_any()); }
  static void write(std::string& out, const kr::seller::FiscalSellerIdentity& v) {
    kr::seller::fiscal_seller_snapshot_append(out, v);
  }
};

template <>
struct kr::json::Schema<kr::documents::FiscalDocumentLine> {
  using R = kr::documents::FiscalDocumentLine;
  static constexpr std::string_view name = "FiscalDocumentLine";
  static constexpr std::array fields = {
      field<&R::lineNo>("lineNo"),       field<&R::sourceLineNo>("sourceLineNo"),
      field<&R::productId>("productId"), field<&R::description>("description"),
      field<&R::quantity>("quantity"),   field<&R::unitPriceTtc>("unitPriceTtc"),
      field<&R::vatRate>("vatRate"),     field<&R::subtotalHt>("subtotalHt"),
      field<&R::taxAmount>("taxAmount"), field<&R::totalTtc>("totalTtc"),
  };
};

template <>
struct kr::json::Schema<kr::documents::FiscalDocument> {
  using R = kr::documents::FiscalDocument;
  static constexpr std::string_view name = "FiscalDocument";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::kind>("kind"),
      field<&R::number>("number"),
      field<&R::status>("status"),
      field<&R::sourceSaleId>("sourceSaleId"),
      field<&R::originalInvoiceId>("originalInvoiceId"),
      field<&R::customerId>("customerId"),
      field<&R::customerName>("customerName"),
      field<&R::paymentMethod>("paymentMethod"),
      field<&R::issuedAt>("issuedAt"),
      field<&R::issuedBy>("issuedBy"),
      field<&R::issuedByName>("issuedByName"),
      field<&R::voidedAt>("voidedAt"),
      field<&R::voidedBy>("voidedBy"),
      field<&R::voidedByName>("voidedByName"),
      field<&R::voidReason>("voidReason"),
      field<&R::subtotalHt>("subtotalHt"),
      field<&R::taxTotal>("taxTotal"),
      field<&R::totalTtc>("totalTtc"),
      field<&R::stampDuty>("stampDuty"),
      field<&R::seller>("seller"),
      field<&R::lines>("lines"),
      field<&R::printCount>("printCount"),
  };
};
