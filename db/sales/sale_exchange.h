#pragma once
// A customer exchange: some lines of an earlier sale come back and other
// products go out, in one transaction. The returned lines get a numbered
// customer return document ("RET-…") and go back into stock; the products
// taken are sold as a new sale of the open shift and active session
// ("exchange-sale-<id>"); the difference is settled in the source sale's
// payment method (the customer's balance and credit terms on account; the
// drawer's expected cash and a settlement movement "exchange-settlement-<id>"
// in cash; the session's sales total always); the exchange itself is stored,
// append-only, as "ECH-<year>-<number>". A refusal leaves nothing behind and
// takes no number.
//
// Once per attempt id: a request whose trimmed attempt id names a stored
// exchange answers that exchange and the source sale as it stands now, and
// writes nothing, whatever its other arguments. The id is looked up by
// primary key, and looked up again once the source sale is locked, so a
// racing retry replays instead of failing on the lines it already returned.
//
// On PostgreSQL the locks follow the shared order: the source sale's row,
// the business days' closure keys, the register key, the open shift, the
// active session, the customer, then the products by ascending id.
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/sales/customer_return.h"
#include "db/sales/exchange_records.h"
#include "db/sales/sale.h"

namespace kr::sales {

struct ExchangeRequest {
  std::string attemptId;     // trimmed before any use
  std::string sourceSaleId;  // used as sent
  std::vector<std::string> returnedItemIds;
  std::vector<ExchangeReplacementDraft> replacements;
  std::string registerId;  // this PC's register
  std::string timestamp;   // UTC RFC 3339 time of the exchange
  std::string operatorId;
  std::string operatorName;
  std::string reason;  // as received; checked and trimmed here
  bool creditLimitOverride = false;
  bool confirmedNoStock = false;
};

struct ExchangeOutcome {
  Sale sourceSale;  // as rewritten (or as it stands, on a replay)
  CustomerExchange exchange;
  bool replayed = false;
};

// The request checks first, before any database access (codes after
// "kr:"): refund.reason-too-short / -too-long, exchange.missing-id,
// exchange.nothing-returned, exchange.no-replacement,
// exchange.bad-replacement. Then: sale.not-found,
// refund.line-already-returned, refund.nothing-selected, "Ouvrez la journée
// avant un échange", "Ouvrez une session de caisse avant un échange",
// "Article de remplacement introuvable: <id>",
// credit.sale-without-customer, credit.limit {"limit","owed"}, "Date
// commerciale invalide", stock.insufficient {"inStock","name"},
// stock.confirm-required {"name"}, the VAT-period text, session.ended, the
// day guard's text and database errors.
ExchangeOutcome sale_exchange_post(db::DbState& db, const ExchangeRequest& req);

}  // namespace kr::sales
