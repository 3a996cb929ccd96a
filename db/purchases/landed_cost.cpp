/*
 * Splits each landed charge over the invoice lines in integer cents, then converts the per-line
 * sums back to currency units. Every charge is checked, turned into cents, weighted by its own
 * basis and added to a shared accumulator, so charges with different bases can be mixed on one
 * invoice. Only after all are spread is their total compared with the additional costs in the
 * terms.
 */
#include "db/purchases/landed_cost.h"

#include <cmath>
#include <limits>

#include "db/error.h"
#include "db/util/bounds.h"
#include "db/purchases/purchase_amounts.h"

namespace kr::purchases {

std::int64_t landed_amount_to_cents(double amount) {
  if (!std::isfinite(amount) || amount < 0 || amount > 1000000000.0) fail("Frais d'approche invalides");
  // Rounding absorbs binary noise, and the comparison that follows catches real fractions of a
  // cent: 12.34 gives 1234, while 12.345 lies about 0.005 from the nearest cent and is refused.
  const double cents = std::round(amount * 100);
  if (std::fabs(cents / 100 - amount) > 0.000001) fail("Les frais d'approche doivent être saisis au centime");
  return static_cast<std::int64_t>(cents);
}

namespace {

std::vector<double> charge_weights(const std::vector<PurchaseLinePayload>& lines, const InvoiceTerms& terms,
                                   const std::string& basis) {
  std::vector<double> w;
  w.reserve(lines.size());
  if (basis == "value") {
    for (const auto& l : lines) w.push_back(purchase_line_quantity(l) * l.unit_cost);
  } else if (basis == "quantity") {
    for (const auto& l : lines) w.push_back(purchase_line_quantity(l));
  } else if (basis == "weight") {
    if (terms.line_weights.size() != lines.size()) fail("Renseignez le poids total de chaque ligne à réceptionner");
    w = terms.line_weights;
  } else {
    fail("Base de répartition invalide");
  }
  double sum = 0;
  bool ok = true;
  for (double x : w) {
    // Weights are the caller's: bounded as amounts, so that a share's
    // product and the sum stay finite and every share a whole number of cents.
    if (!std::isfinite(x) || x < 0 || (basis == "weight" && (!(x > 0) || !amount_in_bounds(x)))) ok = false;
    sum += x;
  }
  // By value or quantity, a line may weigh 0 as long as the sum is above 0; by weight, each line
  // must be above 0. The negated comparison also catches a NaN sum.
  if (!ok || !(sum > 0) || !std::isfinite(sum)) fail("La base de répartition doit contenir des valeurs positives");
  return w;
}

bool known_kind(const std::string& k) { return k == "other" || k == "freight" || k == "customs" || k == "handling"; }

}  // namespace

std::vector<double> landed_cost_allocate(const std::vector<PurchaseLinePayload>& lines, const InvoiceTerms& terms) {
  if (lines.empty()) {
    if (!terms.landed_charges.empty()) fail("Ajoutez des articles avant de répartir les frais");
    return {};
  }
  // Without detailed charges nothing is compared with additional_costs, so an invoice may carry
  // such costs undetailed and each line gets 0.
  if (terms.landed_charges.empty()) return std::vector<double>(lines.size(), 0.0);
  if (terms.landed_charges.size() > 32) fail("Trop de lignes de frais d'approche");
  std::vector<std::int64_t> acc(lines.size(), 0);
  std::int64_t total = 0;
  for (const auto& charge : terms.landed_charges) {
    if (!known_kind(charge.kind)) fail("Nature des frais d'approche invalide");
    const std::int64_t c = landed_amount_to_cents(charge.amount);
    if (__builtin_add_overflow(total, c, &total)) fail("Total des frais d'approche invalide");
    // A zero charge still has its kind checked, but its basis and weights are not.
    if (c == 0) continue;
    const std::vector<double> w = charge_weights(lines, terms, charge.basis);
    double sum = 0;
    for (double x : w) sum += x;
    std::int64_t assigned = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      // The cap keeps rounding from handing out more than the charge. With 2 cents over four equal
      // lines, each share of 0.5 rounds to 1: the first two lines take 1 each, the third is capped
      // at 0 and the last gets 0. Uncapped, the last would get -1.
      const auto share = std::min(c - assigned, static_cast<std::int64_t>(std::round(w[i] * static_cast<double>(c) / sum)));
      acc[i] += share;
      assigned += share;
    }
    // The last line takes the remainder, which makes the shares exact: 100 cents over three equal
    // lines gives 33, 33 and 34.
    acc.back() += c - assigned;
  }
  // Compared as integers, so no tolerance is needed: freight of 80 and customs of 20 require
  // additional costs of exactly 100.
  if (landed_amount_to_cents(terms.additional_costs) != total)
    fail("Le détail des frais d'approche doit égaler les frais supplémentaires de la facture");
  std::vector<double> out;
  out.reserve(acc.size());
  for (auto a : acc) out.push_back(static_cast<double>(a) / 100);
  return out;
}

}  // namespace kr::purchases
