/*
 * Instantiates the generic JSON reader and writer for sales and their lines, with the field tables
 * in the header deciding keys, order and what is left out.
 */
#include "db/sales/sale_json.h"

namespace kr::sales {

Sale read_sale_value(const nlohmann::json& value) { return json::read_value_as<Sale>(value); }
std::vector<Sale> read_sales(const nlohmann::json& value) { return json::read_value_as<std::vector<Sale>>(value); }
Sale read_sale_text(std::string_view text) { return json::read_text_as<Sale>(text); }

std::vector<SaleItem> read_sale_items_text(std::string_view text) {
  return json::read_text_as<std::vector<SaleItem>>(text);
}

void write_sale(std::string& out, const Sale& sale) { json::append_json(out, sale); }
void write_sale_found(std::string& out, const std::optional<Sale>& sale) { json::append_json(out, sale); }
void write_sales(std::string& out, const std::vector<Sale>& sales) { json::append_json(out, sales); }
void write_sale_item(std::string& out, const SaleItem& item) { json::append_json(out, item); }

// Must stay readable by read_sale_items_text: renaming a key in the SaleItem table would break
// lines already stored. A line without serials omits that key and reads back with an empty list.
std::string sale_items_json(const std::vector<SaleItem>& items) { return json::to_json_text(items); }

}  // namespace kr::sales
