/*
 * Computes an invoice's figures from its lines and terms, with no database access. Quantities give
 * line totals, these give the subtotal, and the subtotal with discount, tax and additional costs
 * gives the total that a payment is held against. purchase_figures runs that chain but does not
 * call check_purchase_lines, so the line checks are a separate step. Sharing out a payment is
 * separate too, and works from the line totals.
 */
#include "db/purchases/purchase_amounts.h"

#include <cmath>

#include "db/error.h"
#include "db/purchases/landed_cost.h"
#include "db/util/bounds.h"
#include "db/util/date_format.h"

namespace kr::purchases {

namespace {

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

double purchase_line_quantity(const PurchaseLinePayload& line) {
  // Cases and loose units take precedence over the quantity field: 2 cases of 12 plus 3 loose
  // units give 27, whatever quantity says.
  if (line.cases > 0 || line.loose_units > 0) {
    const double per_case = line.units_per_case > 0 ? line.units_per_case : 1;
    return line.cases * per_case + line.loose_units;
  }
  return line.quantity;
}

void check_purchase_lines(const std::vector<PurchaseLinePayload>& lines, std::string_view empty_text,
                          std::string_view bad_text) {
  if (lines.size() > kMaxDocumentLines) fail(std::string(kTooManyDocumentLines));
  if (lines.empty()) fail(std::string(empty_text));
  for (const auto& l : lines) {
    const double q = purchase_line_quantity(l);
    // Cases and loose units are tested one by one because a bad pair can still give a positive
    // quantity: -1 case of 12 with 20 loose units makes 8.
    const bool ok = !blank(l.product_id) && std::isfinite(q) && q > 0 && std::isfinite(l.unit_cost) &&
                    l.unit_cost >= 0 && std::isfinite(l.cases) && l.cases >= 0 && std::isfinite(l.loose_units) &&
                    l.loose_units >= 0 && std::isfinite(l.units_per_case) && !(l.cases > 0 && !(l.units_per_case > 0));
    if (!ok) fail(std::string(bad_text));
  }
}

double round_cents(double amount) { return std::round(amount * 100) / 100; }

// Digits where digits go: the VAT and period guards compare dates as texts,
// so a signed year or a short month ("+2024-03-1", ten characters as well)
// sorted before every range and its invoice landed in none.
bool is_iso_date(std::string_view text) { return is_date_text(text); }

double purchase_invoice_total(double subtotal, double discount, const InvoiceTerms& terms) {
  if (!std::isfinite(terms.tax_rate) || terms.tax_rate < 0 || terms.tax_rate > 100 ||
      !std::isfinite(terms.additional_costs) || terms.additional_costs < 0)
    fail("Taxe ou frais supplémentaires invalides");
  if (!terms.due_date.empty() && !is_iso_date(terms.due_date)) fail("Date d'échéance invalide");
  // Tax applies to the discounted subtotal but not to the additional costs: 200 less 20 at 20%
  // with 15 of costs gives 1.2 × 180 + 15 = 231.
  const double total = round_cents((terms.tax_rate / 100 + 1) * (subtotal - discount) + terms.additional_costs);
  if (!std::isfinite(total)) fail("Total invalide");
  // An entered total is optional and only checked; the calculated one is returned. The extra 1e-9
  // lets a difference of exactly one cent pass despite binary rounding.
  if (terms.invoice_total &&
      (!std::isfinite(*terms.invoice_total) || std::fabs(*terms.invoice_total - total) > 0.01 + 1e-9))
    fail("Le total saisi de la facture ne correspond pas au total calculé");
  return total;
}

std::vector<double> round_purchase_amount(const std::vector<double>& line_totals, double amount_paid) {
  std::vector<double> shares(line_totals.size(), 0.0);
  double sum = 0;
  for (double t : line_totals) sum += t;
  if (!(amount_paid > 0) || !(sum > 0) || shares.empty()) return shares;
  double given = 0;
  for (std::size_t i = 0; i + 1 < line_totals.size(); ++i) {
    shares[i] = round_cents(line_totals[i] * amount_paid / sum);
    given += shares[i];
  }
  // The last line absorbs the rounding: 100 paid over three equal totals gives 33.33, 33.33 and
  // 33.34.
  shares.back() = amount_paid - given;
  return shares;
}

PurchaseFigures purchase_figures(const std::vector<PurchaseLinePayload>& lines, double discount, double amount_paid,
                                 const InvoiceTerms& terms) {
  constexpr double kCent = 0.01 + 1e-9;
  PurchaseFigures f;
  for (const auto& l : lines) {
    f.line_totals.push_back(purchase_line_quantity(l) * l.unit_cost);
    f.subtotal += f.line_totals.back();
  }
  // Each line's figures are bounded, not their products: an invoice of a
  // million units at the highest cost was taken, and the supplier's balance
  // lost its cents when it was corrected back.
  require_amount(f.subtotal);
  // Tested before the charges are spread, so an excessive discount is reported ahead of any charge
  // or tax error.
  if (discount - f.subtotal > kCent) fail("Discount exceeds the purchase total");
  // The landed shares are not added to the total below, since their sum already sits in it as
  // additional_costs.
  f.landed = landed_cost_allocate(lines, terms);
  f.total = purchase_invoice_total(f.subtotal, discount, terms);
  require_amount(f.total);
  if (amount_paid - f.total > kCent) fail("Payment exceeds the amount due");
  return f;
}

}  // namespace kr::purchases
