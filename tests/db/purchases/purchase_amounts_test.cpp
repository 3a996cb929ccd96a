// The pure arithmetic of an invoice: landed charges in whole cents, the
// invoice total from the terms, the spread of the amount paid.
#include <gtest/gtest.h>

#include "db/purchases/landed_cost.h"
#include "db/purchases/purchase_amounts.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::purchases {
namespace {

// Checks the invoice arithmetic without a database: plain inputs go in, and the result or the
// error text is compared. The two larger tests run a table in which an empty error means the value
// is checked, and a filled one means the call must fail with that text. The spreads share one
// rule: the leading lines are rounded to the cent and the last takes what remains, so the parts
// add up to the whole.
PurchaseLinePayload line(double quantity, double unit_cost) {
  // The three zeros are cases, units per case and loose units; with none of them given, the
  // quantity counts as sent.
  return {"p", quantity, unit_cost, 0, 0, 0, std::nullopt, std::nullopt};
}

struct LandedCase {
  const char* name;
  std::vector<PurchaseLinePayload> lines;
  std::vector<LandedCharge> charges;
  // Has to equal the sum of the charges when there are some: 5 + 7.5 passes with 12.5 and fails
  // with 12.49. Without charges it is not spread, and the shares are 0.
  double additional_costs;
  std::vector<double> weights;
  std::vector<double> shares;  // when `error` is empty
  std::string error;
};

TEST(LandedCost, SpreadsEveryChargeInWholeCents) {
  // 1.01 over two equal lines is 50.5 cents each: the first rounds to 51 and the last keeps 50.
  // For 1.00 over three, two lines take 33 and the last 34. A charge finer than a cent is refused,
  // not rounded, and a basis is judged only once there is a cent to spread.
  const std::vector<LandedCase> cases = {
      {"halves away from zero", {line(1, 1), line(1, 1)}, {{"freight", 1.01, "quantity"}}, 1.01, {}, {0.51, 0.50}, ""},
      {"thirds", {line(1, 2), line(1, 2), line(1, 2)}, {{"customs", 1, "value"}}, 1, {}, {0.33, 0.33, 0.34}, ""},
      {"a line of no value", {line(1, 0), line(1, 10)}, {{"other", 5, "value"}}, 5, {}, {0, 5}, ""},
      {"the last line of no value", {line(1, 10), line(1, 0)}, {{"other", 5, "value"}}, 5, {}, {5, 0}, ""},
      {"no value anywhere", {line(1, 0), line(1, 0)}, {{"other", 5, "value"}}, 5, {}, {},
       "La base de répartition doit contenir des valeurs positives"},
      {"weights missing", {line(1, 1), line(1, 1)}, {{"handling", 2, "weight"}}, 2, {3}, {},
       "Renseignez le poids total de chaque ligne à réceptionner"},
      {"a zero weight", {line(1, 1), line(1, 1)}, {{"handling", 2, "weight"}}, 2, {3, 0}, {},
       "La base de répartition doit contenir des valeurs positives"},
      {"by weight", {line(1, 1), line(1, 1)}, {{"handling", 2, "weight"}}, 2, {1, 3}, {0.5, 1.5}, ""},
      // Weights whose sum or product leaves the doubles: every share was
      // the lowest 64-bit integer, a layer cost of -9.2e16.
      {"weights past any sum", {line(1, 1), line(1, 1)}, {{"freight", 1, "weight"}}, 1, {1e308, 1e308}, {},
       "La base de répartition doit contenir des valeurs positives"},
      {"a weight past the bounds", {line(1, 1), line(1, 1)}, {{"freight", 1, "weight"}}, 1, {1e308, 1}, {},
       "La base de répartition doit contenir des valeurs positives"},
      {"a zero charge of any basis", {line(1, 1)}, {{"other", 0, "volume"}}, 0, {}, {0}, ""},
      {"a cent of an unknown basis", {line(1, 1)}, {{"other", 0.01, "volume"}}, 0.01, {}, {}, "Base de répartition invalide"},
      {"an unknown kind", {line(1, 1)}, {{"postage", 1, "value"}}, 1, {}, {}, "Nature des frais d'approche invalide"},
      {"half a cent", {line(1, 1)}, {{"other", 10.005, "value"}}, 10.005, {}, {},
       "Les frais d'approche doivent être saisis au centime"},
      {"the largest charge", {line(1, 1)}, {{"other", 1000000000, "value"}}, 1000000000, {}, {1000000000}, ""},
      {"above the largest", {line(1, 1)}, {{"other", 1000000000.01, "value"}}, 1000000000.01, {}, {},
       "Frais d'approche invalides"},
      {"charges add up", {line(1, 1)}, {{"other", 5, "value"}, {"freight", 7.5, "value"}}, 12.5, {}, {12.5}, ""},
      {"charges do not add up", {line(1, 1)}, {{"other", 5, "value"}, {"freight", 7.5, "value"}}, 12.49, {}, {},
       "Le détail des frais d'approche doit égaler les frais supplémentaires de la facture"},
      {"no charges", {line(1, 1), line(2, 1)}, {}, 20, {}, {0, 0}, ""},
      {"charges without lines", {}, {{"other", 1, "value"}}, 1, {}, {}, "Ajoutez des articles avant de répartir les frais"},
      {"32 charges", {line(1, 1)}, std::vector<LandedCharge>(32, {"other", 1, "value"}), 32, {}, {32}, ""},
      {"33 charges", {line(1, 1)}, std::vector<LandedCharge>(33, {"other", 1, "value"}), 33, {}, {},
       "Trop de lignes de frais d'approche"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    InvoiceTerms t;
    t.landed_charges = k.charges;
    t.additional_costs = k.additional_costs;
    t.line_weights = k.weights;
    if (k.error.empty()) {
      // Compared exactly, without tolerance, so a share must be the very double its literal gives.
      EXPECT_EQ(landed_cost_allocate(k.lines, t), k.shares);
    } else {
      EXPECT_EQ(test::error_text([&] { landed_cost_allocate(k.lines, t); }), k.error);
    }
  }
}

TEST(InvoiceTotal, RoundsToTheCentAndChecksTheTerms) {
  struct Case {
    const char* name;
    double subtotal, discount, tax, additional;
    std::optional<double> entered;
    std::string due;
    double total;
    std::string error;
  };
  // Discount first, then tax, then costs: 100 - 10 = 90, plus 19% is 107.10, plus 5 is 112.10. An
  // entered total is a check, not a source: 112.105 passes, yet 112.1 is returned. A tax rate of
  // exactly 100 is allowed. Rows that fail carry a total of 0 that is not read.
  const std::vector<Case> cases = {
      {"tax and costs", 100, 10, 19, 5, std::nullopt, "", 112.1, ""},
      {"half a cent up", 0.125, 0, 0, 0, std::nullopt, "", 0.13, ""},
      {"the example", 49, 4, 19, 0, std::nullopt, "", 53.55, ""},
      {"tax of 100", 10, 0, 100, 0, std::nullopt, "", 20, ""},
      {"entered within a cent", 100, 10, 19, 5, 112.105, "", 112.1, ""},
      {"entered two cents off", 100, 10, 19, 5, 112.12, "", 0, "Le total saisi de la facture ne correspond pas au total calculé"},
      {"tax above 100", 10, 0, 100.5, 0, std::nullopt, "", 0, "Taxe ou frais supplémentaires invalides"},
      {"negative tax", 10, 0, -0.1, 0, std::nullopt, "", 0, "Taxe ou frais supplémentaires invalides"},
      {"negative zero costs", 10, 0, 0, -0.0, std::nullopt, "", 10, ""},
      {"negative costs", 10, 0, 0, -0.01, std::nullopt, "", 0, "Taxe ou frais supplémentaires invalides"},
      {"30 February", 10, 0, 0, 0, std::nullopt, "2025-02-30", 0, "Date d'échéance invalide"},
      {"day first", 10, 0, 0, 0, std::nullopt, "28/02/2025", 0, "Date d'échéance invalide"},
      {"a due date", 10, 0, 0, 0, std::nullopt, "2025-02-28", 10, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    InvoiceTerms t;
    t.tax_rate = k.tax;
    t.additional_costs = k.additional;
    t.invoice_total = k.entered;
    t.due_date = k.due;
    if (k.error.empty()) {
      EXPECT_DOUBLE_EQ(purchase_invoice_total(k.subtotal, k.discount, t), k.total);
    } else {
      EXPECT_EQ(test::error_text([&] { purchase_invoice_total(k.subtotal, k.discount, t); }), k.error);
    }
  }
}

TEST(PaidShares, TheLastLineTakesWhatRemains) {
  EXPECT_EQ(round_purchase_amount({100, 200, 300}, 100), (std::vector<double>{16.67, 33.33, 50.0}));
  // 20 * 25 / 49 is 10.204, so 10.2. The second share is written as a subtraction because the
  // comparison is exact and 9.8 might be a different double.
  EXPECT_EQ(round_purchase_amount({25, 24}, 20), (std::vector<double>{10.2, 20 - 10.2}));
  EXPECT_EQ(round_purchase_amount({25, 24}, 0), (std::vector<double>{0, 0}));
  // With nothing to weigh the lines by, the 5 is not given to the last line: the shares stay 0.
  EXPECT_EQ(round_purchase_amount({0, 0}, 5), (std::vector<double>{0, 0}));
}

TEST(PurchaseLines, QuantityFromCasesLooseUnitsOrAsSent) {
  // 2 cases of 12 plus 3 loose units make 27; the 99 sent is ignored as soon as cases or loose
  // units are given.
  EXPECT_EQ(purchase_line_quantity({"p", 99, 0, 2, 12, 3, std::nullopt, std::nullopt}), 27);
  EXPECT_EQ(purchase_line_quantity({"p", 99, 0, 0, 0, 5, std::nullopt, std::nullopt}), 5);
  EXPECT_EQ(purchase_line_quantity({"p", 4, 0, 0, 0, 0, std::nullopt, std::nullopt}), 4);
  // Two cases of 0 units come to no quantity, so the line is refused with the second of the
  // caller's two messages.
  EXPECT_EQ(test::error_text([] {
              check_purchase_lines({{"p", 0, 0, 2, 0, 0, std::nullopt, std::nullopt}}, "empty", "bad");
            }),
            "bad");
}

}  // namespace
}  // namespace kr::purchases
