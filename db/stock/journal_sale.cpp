#include "db/stock/journal_sale.h"

#include <nlohmann/json.hpp>

namespace kr::stock {
namespace {

// A line in its object form needs `id`, `name`, `quantity` and `price`; in
// its array form the values sit at positions 5 to 8 and at least 12 values
// are present. Anything else makes the whole list unreadable.
bool read_line(const nlohmann::json& v, JournalSaleLine& out) {
  const nlohmann::json *id, *name, *qty, *price;
  if (v.is_object()) {
    auto get = [&](const char* key) -> const nlohmann::json* {
      auto it = v.find(key);
      return it == v.end() ? nullptr : &*it;
    };
    id = get("id"), name = get("name"), qty = get("quantity"), price = get("price");
  } else if (v.is_array() && v.size() >= 12 && v.size() <= 19) {
    id = &v[5], name = &v[6], qty = &v[7], price = &v[8];
  } else {
    return false;
  }
  if (!id || !name || !qty || !price || !id->is_string() || !name->is_string() || !qty->is_number() ||
      !price->is_number())
    return false;
  out.product_id = id->get<std::string>();
  out.name = name->get<std::string>();
  out.quantity = qty->get<double>();
  return true;
}

}  // namespace

std::vector<JournalSaleLine> read_journal_sale_lines(std::string_view items_json) {
  nlohmann::json v = nlohmann::json::parse(items_json, nullptr, false);
  if (v.is_discarded() || !v.is_array()) return {};
  std::vector<JournalSaleLine> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    if (!read_line(v[i], out[i])) return {};
  return out;
}

std::optional<std::vector<std::string>> read_refunded_item_ids(const std::optional<std::string>& refunded_json) {
  if (!refunded_json) return std::nullopt;
  nlohmann::json v = nlohmann::json::parse(*refunded_json, nullptr, false);
  if (v.is_discarded() || !v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace kr::stock
