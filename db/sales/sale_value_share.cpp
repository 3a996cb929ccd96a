#include "db/sales/sale_value_share.h"

#include <algorithm>
#include <cmath>

namespace kr::sales {

double sale_value_share(std::span<const SaleItem> lines, double a, double b,
                        std::span<const std::string> selected_ids) {
  auto value = [](const SaleItem& line) {
    const double v = line.quantity * line.price;
    return v > 0 ? v : 0.0;
  };
  double total = 0;
  for (const auto& line : lines) total += value(line);
  if (total <= 0x1p-52) return 0;
  double selected = 0;
  for (const auto& line : lines) {
    if (std::find(selected_ids.begin(), selected_ids.end(), line.id) != selected_ids.end()) selected += value(line);
  }
  return std::fabs(a - b) * selected / total;
}

}  // namespace kr::sales
