#include "db/sales/sale_value_share.h"

#include <algorithm>
#include <cmath>

namespace kr::sales {

namespace {

// The value of every line and of the selected ones, signed: a ticket may
// sell one article and take another back.
struct LineValues {
  double total = 0, selected = 0;
};

LineValues line_values(std::span<const SaleItem> lines, std::span<const std::string> selected_ids) {
  LineValues out;
  for (const auto& line : lines) {
    const double v = line.quantity * line.price;
    out.total += v;
    if (std::find(selected_ids.begin(), selected_ids.end(), line.id) != selected_ids.end()) out.selected += v;
  }
  return out;
}

}  // namespace

double sale_value_share(std::span<const SaleItem> lines, double a, double b,
                        std::span<const std::string> selected_ids) {
  // What was paid (a − b) is what the lines come to together. A line's part
  // of it is its own value times what the ticket's discount left of each
  // unit of value.
  const LineValues v = line_values(lines, selected_ids);
  if (!(std::fabs(v.total) > 0x1p-52)) return 0;
  return std::max(0.0, v.selected * ((a - b) / v.total));
}

bool selection_gives_back(const Sale& sale, std::span<const std::string> line_ids) {
  const LineValues v = line_values(sale.items, line_ids);
  if (!(std::fabs(v.total) > 0x1p-52)) return v.selected < -0.005;
  return v.selected * ((sale.total - sale.stampDuty) / v.total) < -0.005;
}

}  // namespace kr::sales
