#pragma once
// Stock that a catalogue sets rather than a document brings: the quantities
// an import of the catalogue replaces, and a new article's first stock.
// Each change of a product's quantity is kept as one `stock_adjustments`
// row, written once and never changed, and moves the cost layers as any
// change of stock does, so the pack values the stock as the ledger does
// whatever later edits of the article's cost say.
//
// Only a shop's or an article's first stock is opening stock (the reason
// "opening_balance", which the ledger posts against the opening balance
// account): what a new shop brings in before it trades, and an article's
// first stock. Once the shop trades, an import that changes the stock of an
// article already stocked is a correction (the reason "import"), posted
// against the cost of goods as a correction is: a gain at the row's cost, a
// loss at the cost of the layers it draws. A quantity already stored brings
// nothing: sending the same list again writes no row.
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"

namespace kr::stock {

inline constexpr std::string_view kOpeningStockReason = "opening_balance";
inline constexpr std::string_view kImportStockReason = "import";

struct CatalogueStock {
  std::string product_id;
  std::string product_name;
  double delta = 0;  // the quantity brought in, below 0 when a list lowers it
  double unit_cost = 0;
  double price = 0;         // the row's price, the new layer's sale price
  double stock_before = 0;  // the quantity held before the change
  bool opening = true;      // the shop's or the article's first stock
};

// Whether the shop has traded: a sale, a purchase, a customer return, or a
// stock move other than opening stock. Before that, every stock an import
// brings is the shop's opening stock.
bool shop_has_traded(db::Connection& c);

// Whether the article ever held stock: a layer, or a stock row of its own.
bool article_has_stock_history(db::Connection& c, std::string_view product_id);

// For each entry whose delta is not (nearly) 0, in order: a gain becomes a
// layer at the entry's cost ("opening", or "adjustment" for a correction),
// a loss is drawn from the layers oldest first; then one row per entry,
// dated now, valued at what it moved. The products' stock is the caller's
// to set. Runs in the caller's open transaction, after the product rows are
// written (on PostgreSQL the new layers and the rows go in statements of 500).
void record_catalogue_stock(db::Connection& c, const std::vector<CatalogueStock>& entries, const std::string& user_id,
                            const std::string& user_name);

}  // namespace kr::stock
