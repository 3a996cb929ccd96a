#pragma once
// The manager's position on a date: customer and supplier ageing, the
// recurring charges falling due up to a horizon and the stock at cost, each
// of the three balances set against the ledger's account at the same date
// (one reading of the ledger for all three).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::ledger {

struct AgingBuckets {
  double current = 0, days1To30 = 0, days31To60 = 0, days61To90 = 0, over90 = 0, total = 0;
};

struct AgingDocument {
  std::string id, reference, documentDate, dueDate;
  double originalAmount = 0;
  double outstanding = 0;
  std::int64_t ageDays = 0;
  std::string bucket;
};

struct AgingParty {
  std::string id, name;
  AgingBuckets buckets;
  std::vector<AgingDocument> documents;
};

struct AgingSection {
  std::string accountCode, semantics;
  std::vector<AgingParty> parties;
  AgingBuckets buckets;
  double operationalTotal = 0, ledgerBalance = 0, difference = 0;
  bool reconciled = true;
};

struct CommitmentLine {
  std::string id, label, category;
  std::optional<std::string> supplierName;
  std::string dueDate;
  double amountDue = 0, amountPaid = 0, outstanding = 0;
  bool overdue = false;
  std::string status;
};

struct Commitments {
  std::string semantics;
  std::vector<CommitmentLine> lines;
  double overdueTotal = 0, due30Total = 0, laterTotal = 0, total = 0;
};

struct StockValuationLine {
  std::string productId, productName;
  double onHand = 0, batchQuantity = 0, averageUnitCost = 0, value = 0;
  std::vector<std::string> sourceIds;
};

struct StockValuation {
  std::string semantics;
  std::vector<StockValuationLine> lines;
  double operationalValue = 0, ledgerBalance = 0, difference = 0;
  bool reconciled = true;
};

struct ManagementPack {
  std::string generatedAt, asOfDate, horizonDate;
  AgingSection customerAging, supplierAging;
  Commitments commitments;
  StockValuation stockValuation;
};

// The pack's stock check before it meets the ledger: one line per active
// article, in bytewise order of id, valued as the ledger values the stock,
// at the cost of its layers (what each still holds times its unit cost),
// and what no layer holds (stock sold below zero, or older stock never
// layered) at the article's cost; its average unit cost is that value over
// the quantity held. Reads inside the caller's transaction.
std::vector<StockValuationLine> stock_valuation_lines(db::Connection& c);

// Reads only; "Date de situation invalide" for an as-of date that does not read.
ManagementPack build_management_pack(db::DbState& db, const std::string& as_of, const std::string& horizon,
                                     const std::string& generated_at);

std::string write_management_pack_json(const ManagementPack& p);

}  // namespace kr::ledger

#define KR_LEDGER_SCHEMA(Type, ...)                          \
  template <>                                                \
  struct kr::json::Schema<kr::ledger::Type> {                \
    using R = kr::ledger::Type;                              \
    static constexpr std::string_view name = #Type;          \
    static constexpr std::array fields = {__VA_ARGS__};      \
  };

KR_LEDGER_SCHEMA(AgingBuckets, field<&R::current>("current"), field<&R::days1To30>("days1To30"),
                 field<&R::days31To60>("days31To60"), field<&R::days61To90>("days61To90"),
                 field<&R::over90>("over90"), field<&R::total>("total"))
KR_LEDGER_SCHEMA(AgingDocument, field<&R::id>("id"), field<&R::reference>("reference"),
                 field<&R::documentDate>("documentDate"), field<&R::dueDate>("dueDate"),
                 field<&R::originalAmount>("originalAmount"), field<&R::outstanding>("outstanding"),
                 field<&R::ageDays>("ageDays"), field<&R::bucket>("bucket"))
KR_LEDGER_SCHEMA(AgingParty, field<&R::id>("id"), field<&R::name>("name"), field<&R::buckets>("buckets"),
                 field<&R::documents>("documents"))
KR_LEDGER_SCHEMA(AgingSection, field<&R::accountCode>("accountCode"), field<&R::semantics>("semantics"),
                 field<&R::parties>("parties"), field<&R::buckets>("buckets"),
                 field<&R::operationalTotal>("operationalTotal"), field<&R::ledgerBalance>("ledgerBalance"),
                 field<&R::difference>("difference"), field<&R::reconciled>("reconciled"))
KR_LEDGER_SCHEMA(CommitmentLine, field<&R::id>("id"), field<&R::label>("label"), field<&R::category>("category"),
                 field<&R::supplierName>("supplierName"), field<&R::dueDate>("dueDate"),
                 field<&R::amountDue>("amountDue"), field<&R::amountPaid>("amountPaid"),
                 field<&R::outstanding>("outstanding"), field<&R::overdue>("overdue"), field<&R::status>("status"))
KR_LEDGER_SCHEMA(Commitments, field<&R::semantics>("semantics"), field<&R::lines>("lines"),
                 field<&R::overdueTotal>("overdueTotal"), field<&R::due30Total>("due30Total"),
                 field<&R::laterTotal>("laterTotal"), field<&R::total>("total"))
KR_LEDGER_SCHEMA(StockValuationLine, field<&R::productId>("productId"), field<&R::productName>("productName"),
                 field<&R::onHand>("onHand"), field<&R::batchQuantity>("batchQuantity"),
                 field<&R::averageUnitCost>("averageUnitCost"), field<&R::value>("value"),
                 field<&R::sourceIds>("sourceIds"))
KR_LEDGER_SCHEMA(StockValuation, field<&R::semantics>("semantics"), field<&R::lines>("lines"),
                 field<&R::operationalValue>("operationalValue"), field<&R::ledgerBalance>("ledgerBalance"),
                 field<&R::difference>("difference"), field<&R::reconciled>("reconciled"))
KR_LEDGER_SCHEMA(ManagementPack, field<&R::generatedAt>("generatedAt"), field<&R::asOfDate>("asOfDate"),
                 field<&R::horizonDate>("horizonDate"), field<&R::customerAging>("customerAging"),
                 field<&R::supplierAging>("supplierAging"), field<&R::commitments>("commitments"),
                 field<&R::stockValuation>("stockValuation"))

#undef KR_LEDGER_SCHEMA
