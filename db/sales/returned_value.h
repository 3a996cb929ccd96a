#pragma once
// What a customer return takes back in the books, before rounding: the VAT
// its lines carried, each at the rate of the sold line it returns, and the
// cost of the goods at the cost that line left at. A line whose article the
// sale no longer lists takes back nothing. The ledger and the accounting
// periods both read a return through this, so a period's revenue is the
// income statement's for its days.
#include <algorithm>
#include <vector>

#include "db/sales/customer_return.h"
#include "db/sales/sale_item.h"
#include "db/vat/vat_included.h"

namespace kr::sales {

struct ReturnedValue {
  double vat = 0;
  double cost = 0;
};

inline ReturnedValue returned_value(const CustomerReturn& r, const std::vector<SaleItem>& sold) {
  ReturnedValue v;
  for (const auto& line : r.lines) {
    // The very line it returns (its place on the sale, from 1); a document
    // whose place no longer names that article takes the first line of it.
    const bool placed = line.sourceLineNo >= 1 && static_cast<std::size_t>(line.sourceLineNo) <= sold.size() &&
                        sold[static_cast<std::size_t>(line.sourceLineNo - 1)].id == line.productId;
    const auto item = placed ? sold.begin() + (line.sourceLineNo - 1)
                             : std::find_if(sold.begin(), sold.end(), [&](const SaleItem& i) { return i.id == line.productId; });
    if (item == sold.end()) continue;
    v.vat += vat::vat_included(line.total, std::max(item->vatRate, 0.0));
    v.cost += item->cost * line.quantity;
  }
  return v;
}

}  // namespace kr::sales
