#include "db/sales/sale_value_share.h"

#include <algorithm>
#include <cmath>

#include "db/sales/money.h"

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

std::vector<double> sale_line_shares(std::span<const SaleItem> lines, double a, double b) {
  std::vector<double> out(lines.size(), 0.0);
  double total = 0;
  for (const auto& line : lines) total += line.quantity * line.price;
  // What was paid (a − b) is what the lines come to together: each unit of
  // value is worth paid ÷ total. Lines that come to nothing together (an
  // article taken for another of the same price) were paid at their own
  // values: the one sold is worth its price, the one given back as much.
  const double paid = a - b;
  const double ratio = std::fabs(total) > 0x1p-52 ? paid / total : 1.0;
  // Each line takes the cents the running sum reaches at it, less those it
  // had reached before: the rounding of one line is made up by the next.
  double running = 0, before = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    running += lines[i].quantity * lines[i].price;
    const double upto = i + 1 == lines.size() ? round_cents(paid) : round_cents(running * ratio);
    out[i] = round_cents(upto - before);
    before = upto;
  }
  return out;
}

double sale_value_share(std::span<const SaleItem> lines, double a, double b,
                        std::span<const std::string> selected_ids) {
  const std::vector<double> shares = sale_line_shares(lines, a, b);
  double selected = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (std::find(selected_ids.begin(), selected_ids.end(), lines[i].id) != selected_ids.end()) selected += shares[i];
  return std::max(0.0, round_cents(selected));
}

bool selection_gives_back(const Sale& sale, std::span<const std::string> line_ids) {
  const LineValues v = line_values(sale.items, line_ids);
  if (!(std::fabs(v.total) > 0x1p-52)) return v.selected < -0.005;
  return v.selected * ((sale.total - sale.stampDuty) / v.total) < -0.005;
}

}  // namespace kr::sales
