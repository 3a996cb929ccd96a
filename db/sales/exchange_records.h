#pragma once
// Small records read from the sales side: one replacement product of an
// exchange (the `replacements` argument of sales_exchange) and the view of a
// stored sale line that the reorder suggestions take (product id, quantity).
#include <string>

namespace kr::sales {

struct ExchangeReplacementDraft {
  std::string productId;
  double quantity = 0;
  bool operator==(const ExchangeReplacementDraft&) const = default;
};

struct SoldItem {
  std::string id;
  double quantity = 0;
  bool operator==(const SoldItem&) const = default;
};

}  // namespace kr::sales
