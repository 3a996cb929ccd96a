#include "db/sales/sale_value_share.h"

#include <algorithm>
#include <cmath>

namespace kr::sales {

double sale_value_share(std::span<const SaleItem> lines, double a, double b,
                        std::span<const std::string> selected_ids) {
  // Signed values: a ticket may sell one article and take another back, and
  // what was paid (a − b) is what the lines come to together. A line's part
  // of it is its own value times what the ticket's discount left of each
  // unit of value.
  double total = 0, selected = 0;
  for (const auto& line : lines) {
    const double v = line.quantity * line.price;
    total += v;
    if (std::find(selected_ids.begin(), selected_ids.end(), line.id) != selected_ids.end()) selected += v;
  }
  if (!(std::fabs(total) > 0x1p-52)) return 0;
  return std::max(0.0, selected * ((a - b) / total));
}

bool selection_gives_back(const Sale& sale, std::span<const std::string> line_ids) {
  double total = 0, selected = 0;
  for (const auto& line : sale.items) {
    const double v = line.quantity * line.price;
    total += v;
    if (std::find(line_ids.begin(), line_ids.end(), line.id) != line_ids.end()) selected += v;
  }
  if (!(std::fabs(total) > 0x1p-52)) return selected < -0.005;
  return selected * ((sale.total - sale.stampDuty) / total) < -0.005;
}

}  // namespace kr::sales
