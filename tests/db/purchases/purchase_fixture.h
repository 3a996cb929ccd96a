#pragma once
// A shop ready to receive goods: the open till of the sale tests (register
// "r1", shift "sh1" on 2024-05-01, Ana's session "ws1") with 100 in its
// drawer, products p1 and p2, supplier "s1" and the purchase draft "bc-1".
// After each test the stock invariant holds, the supplier's balance is what
// its postings left unpaid, and the drawer's session expects what its
// movements say.
#include <string>

#include "db/purchases/purchase_post.h"
#include "tests/db/sales/open_till_fixture.h"

namespace kr::test {

class PurchaseTest : public OpenTillTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The example invoice: 10 × p1 at 2.50 and 2 cases of 12 × p2 at 1.00,
  // discount 4, VAT 19 % (total 53.55), 20 paid in cash at reception.
  static purchases::PurchasePostInput example();
  purchases::PurchasePostResult post(const purchases::PurchasePostInput& in);
  // Every row a posting may touch, as one text: equal before and after a
  // refused posting means nothing was written.
  std::string snapshot();
  // An order "po1" of supplier s1 in `status` with 10 × p1 at 2.50 ordered.
  void add_order(const std::string& status, double received = 0);
  std::string text(const std::string& sql);
};

}  // namespace kr::test
