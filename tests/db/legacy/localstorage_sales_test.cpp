// The sales history of the window's storage, handed over once.
#include <gtest/gtest.h>

#include <cmath>

#include "db/legacy/localstorage_sales.h"
#include "db/legacy/legacy_import.h"
#include "db/sales/sale_reads.h"
#include "db/users/users_bootstrap.h"
#include "db/vat/vat_ledger.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::legacy {
namespace {

using test::error_of;

// Builds a cash sale without lines whose total and subtotal agree, so that a test changes just the
// field it is about. The cashier name tells two sales with the same id apart.
sales::Sale sale(const std::string& id, const std::string& cashier = "Amel") {
  sales::Sale s;
  s.id = id;
  s.timestamp = "2024-05-01T10:00:00.000Z";
  s.paymentMethod = "cash";
  s.cashierName = cashier;
  s.total = 2;
  s.subtotal = 2;
  return s;
}

// Sorted, so that the comparisons don't depend on the order in which the import or the table lists
// its sales.
std::vector<std::string> ids(const std::vector<sales::Sale>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.id + ":" + s.cashierName);
  std::sort(out.begin(), out.end());
  return out;
}

class LocalStorageSales : public test::AuthTest {
 protected:
  std::vector<sales::Sale> send(const std::vector<sales::Sale>& history) {
    return import_legacy_localstorage_sales(db(), history);
  }
  bool marked() { return users::migration_applied(db(), kLocalStorageSalesMark); }
};

TEST_P(LocalStorageSales, OnceAndOnlyWhatIsMissing) {
  // This sale is stored beforehand under an id that the history below also contains, with another
  // cashier.
  sales_import_missing(db(), sale("mine", "Mine"));
  EXPECT_EQ(ids(send({})), (std::vector<std::string>{"mine:Mine"}));
  EXPECT_FALSE(marked()) << "an empty history marks nothing";

  // The stored "mine" wins over the history's copy, and the first "a" wins over the second: of
  // three entries sent, one is added.
  EXPECT_EQ(ids(send({sale("mine"), sale("a"), sale("a", "Second")})),
            (std::vector<std::string>{"a:Amel", "mine:Mine"}));
  EXPECT_TRUE(marked());
  // Afterwards the history is not even looked at.
  std::vector<sales::Sale> huge(kMaxLegacyHistory + 1, sale(" "));
  // This list is one entry too long and its ids are blank, so either check would throw if the mark
  // were not tested first.
  EXPECT_EQ(ids(send(huge)), (std::vector<std::string>{"a:Amel", "mine:Mine"}));
}

TEST_P(LocalStorageSales, RefusalsKeepWhatWentInAndWriteNoMark) {
  // The length is checked before the first write, hence no rows at all.
  EXPECT_EQ(error_of([&] { send(std::vector<sales::Sale>(kMaxLegacyHistory + 1, sale("x"))); }),
            "Legacy sales history is unexpectedly large");
  EXPECT_EQ(sales::list_sale_rows(db()).size(), 0u);
  auto blank_time = sale("t");
  // A no-break space and a plain space: the blank test has to cover more than ASCII whitespace.
  blank_time.timestamp = "\u00a0 ";
  for (const auto& bad : {sale("   "), blank_time}) {
    // Sales go in one by one: "before" stays, the bad one throws, "after" is never reached. In the
    // second round "before" is already there and is not doubled.
    EXPECT_EQ(error_of([&] { send({sale("before"), bad, sale("after")}); }),
              "Legacy sales history contains an invalid sale");
  }
  EXPECT_EQ(ids(sales::list_sale_rows(db())), (std::vector<std::string>{"before:Amel"}));
  EXPECT_FALSE(marked());
  auto huge = sale("huge");
  huge.total = 1e300;
  EXPECT_EQ(error_of([&] { send({huge}); }), "Montant invalide : au plus 1 000 000 000 en valeur absolue");
  // Sent again, what is still missing goes in.
  EXPECT_EQ(ids(send({sale("before"), sale("after")})), (std::vector<std::string>{"after:Amel", "before:Amel"}));
  EXPECT_TRUE(marked());
}

// A line's VAT rate is a rate, as a sale's own: one past every bound made
// the period's VAT infinite.
TEST_P(LocalStorageSales, ARateOutsideWhatASaleTakesIsRefused) {
  for (const double rate : {1e308, 150.0, -5.0}) {
    auto s = sale("rated");
    s.items.push_back({});
    s.items.back().id = "p1";
    s.items.back().name = "Pain";
    // 1000 x 0.002 = 2, the sale's own total, which leaves the rate as the one thing to refuse.
    s.items.back().quantity = 1000;
    s.items.back().price = 0.002;
    s.items.back().vatRate = rate;
    EXPECT_EQ(error_of([&] { send({s}); }), "Taux de TVA invalide : entre 0 et 100") << rate;
    // The period contains the sale's date, so a sale stored in spite of the error would show here
    // as VAT.
    const auto vat = vat::preview_vat_period(db(), "2024-05-01", "2024-05-31");
    EXPECT_TRUE(std::isfinite(vat.outputTax) && std::fabs(vat.outputTax) < 0.005) << rate << " " << vat.outputTax;
  }
  EXPECT_EQ(sales::list_sale_rows(db()).size(), 0u);
}

KR_BOTH_DIALECTS(LocalStorageSales);

}  // namespace
}  // namespace kr::legacy
