#pragma once
// What a customer return takes back in the books, before rounding: the VAT
// its lines carried, each at the rate of the sold line it returns, and the
// cost of the goods at the cost that line left at. A line whose article the
// sale no longer lists takes back nothing. The ledger and the accounting
// periods both read a return through this, so a period's revenue is the
// income statement's for its days; the sales figures cost a return's lines
// by the same sold lines.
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

// The sold line a return's line takes back: the very line it returns (its
// place on the sale, from 1); a document whose place no longer names that
// article takes the first line of it; none when the sale no longer lists it.
inline const SaleItem* returned_line_of(const CustomerReturnLine& line, const std::vector<SaleItem>& sold) {
  const bool placed = line.sourceLineNo >= 1 && static_cast<std::size_t>(line.sourceLineNo) <= sold.size() &&
                      sold[static_cast<std::size_t>(line.sourceLineNo - 1)].id == line.productId;
  if (placed) return &sold[static_cast<std::size_t>(line.sourceLineNo - 1)];
  const auto item = std::find_if(sold.begin(), sold.end(), [&](const SaleItem& i) { return i.id == line.productId; });
  return item == sold.end() ? nullptr : &*item;
}

inline ReturnedValue returned_value(const CustomerReturn& r, const std::vector<SaleItem>& sold) {
  ReturnedValue v;
  for (const auto& line : r.lines) {
    const SaleItem* item = returned_line_of(line, sold);
    if (!item) continue;
    v.vat += vat::vat_included(line.total, std::max(item->vatRate, 0.0));
    v.cost += item->cost * line.quantity;
  }
  return v;
}

}  // namespace kr::sales
