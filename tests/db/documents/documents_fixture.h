#pragma once
// A database of either dialect with a complete seller identity and small
// writers of sales, for the fiscal document, delivery note and sales
// document tests.
#include <string>
#include <utility>
#include <vector>

#include "db/documents/delivery_note.h"
#include "db/documents/fiscal_document.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {

struct ItemSpec {
  std::string id, name;
  double quantity, price, vat;
};

class DocumentsTest : public StockTest {
 protected:
  // A cash sale of client number 7; by default "Cahier" 2 x 100 (VAT 19)
  // and "Stylo" 1 x 50.
  void add_sale(const std::string& id, double total, std::vector<ItemSpec> items = {});
  void refund(const std::string& sale_id, std::vector<std::string> item_ids);
  static seller::FiscalSellerIdentity seller();
  documents::FiscalDocument invoice(const std::string& sale_id);
  documents::FiscalDocument credit(const std::string& invoice_id);
  documents::FiscalDocument document(const std::string& id);
  documents::DeliveryNote deliver(const std::string& sale_id,
                                  std::vector<std::pair<std::int64_t, double>> lines, const std::string& note = "");
  void exec(const std::string& sql);
  std::vector<std::string> texts(const std::string& sql);
  // Every row of the document tables, in a stable order.
  std::string table_dump();
  static std::string year_now();
  static std::int32_t year_now_int();
};

}  // namespace kr::test
