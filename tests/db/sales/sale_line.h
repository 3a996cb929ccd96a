#pragma once
// A sale's line of an article, named "Article <id>", as the tests write
// their carts.
#include <string>

#include "db/sales/sale_item.h"

namespace kr::test {

inline sales::SaleItem line(const std::string& id, double qty, double price) {
  sales::SaleItem it;
  it.id = id;
  it.name = "Article " + id;
  it.quantity = qty;
  it.price = price;
  return it;
}

}  // namespace kr::test
