#pragma once
// What the stock journal reads of a stored sale: its lines' product, name
// and quantity, and the ids of the refunded lines. Read the way the sale
// row readers read them: a line list that cannot be read as sale lines
// gives no lines, a refunded-ids text that is NULL or unreadable gives
// none.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::stock {

struct JournalSaleLine {
  std::string product_id;
  std::string name;
  double quantity = 0;
};

std::vector<JournalSaleLine> read_journal_sale_lines(std::string_view items_json);
std::optional<std::vector<std::string>> read_refunded_item_ids(const std::optional<std::string>& refunded_json);

}  // namespace kr::stock
