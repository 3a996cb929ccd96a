#pragma once
// The purchase shop with its supplier's account in play: returns, payments
// and credit. After each test the accounts add up: each supplier's balance
// is its opening balance plus what its invoices left unpaid, plus its
// returns, minus its refunds, plus its payments (within 0.01); no invoice
// has more of a product returned than it brought; no payment has more
// placed than its amount.
#include <map>
#include <string>

#include "db/purchases/purchase_returns.h"
#include "db/purchases/supplier_payments.h"
#include "tests/db/purchases/purchase_fixture.h"

namespace kr::test {

class SupplierAccountTest : public PurchaseTest {
 protected:
  void TearDown() override;

  // A supplier contact with an opening balance.
  void add_supplier(const std::string& id, double opening, const std::string& name = "Fournisseur");
  // An unpaid invoice of s1 for `quantity` × product at `unit_cost`, with
  // the document date, discount and tax rate given; returns its id.
  std::string invoice(const std::string& product, double quantity, double unit_cost, const std::string& date,
                      double discount = 0, double tax_rate = 0, const std::string& supplier = "s1");
  static purchases::PurchaseReturnInput return_of(const std::string& invoice_id, const std::string& product,
                                                  double quantity, double refund = 0,
                                                  const std::string& method = "cheque");
  static purchases::SupplierPaymentInput payment(double amount, const std::string& method = "transfer",
                                                 const std::string& supplier = "s1");
  double balance(const std::string& supplier = "s1");
  // The snapshot of the purchase tests and every row these writers add.
  std::string account_snapshot();

  std::map<std::string, double> opening_{{"s1", 0}};
};

}  // namespace kr::test
