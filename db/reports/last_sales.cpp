#include "db/reports/last_sales.h"

#include <unordered_map>
#include <unordered_set>

#include "db/error.h"
#include "db/read/reader.h"
#include "db/sales/sale_json.h"
#include "db/util/date_format.h"

namespace kr::reports {
namespace {

// A name as the screen matches it (trimmed, in lower case), for letters whose
// lower case is one letter of the same length in UTF-8: ASCII and the
// Latin-1 capitals. Any other letter is left as it is, so two names this
// folds alike are alike on the screen too; the reverse may fail, which only
// makes the walk go further back.
std::string fold(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      // U+00C0..U+00DE but U+00D7 (×): their lower case is 0x20 further.
      const auto d = static_cast<unsigned char>(out[i + 1]);
      if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
      ++i;
    }
  }
  return out;
}

bool is_instant_text(std::string_view t) {
  return t.size() == 24 && is_date_text(t.substr(0, 10)) && t[10] == 'T' && t[13] == ':' && t[16] == ':' &&
         t[19] == '.' && t[23] == 'Z';
}

}  // namespace

std::vector<LastSale> last_sales_until(db::DbState& db, const std::string& until) {
  if (!is_instant_text(until)) fail("Date de fin invalide");
  return db::read_only(db, [&](db::Connection& c) {
    std::unordered_set<std::string> wanted;
    c.each(c.pick("SELECT name FROM products WHERE stock > 0 AND is_active <> 0",
                  "SELECT name FROM products WHERE stock > 0 AND is_active"),
           {},
           [&](const db::Row& r) { wanted.insert(fold(r.text(0))); });
    std::unordered_map<std::string, std::string> newest;  // raw name -> timestamp
    std::size_t left = wanted.size();
    // Pages newest first through the timestamps' index, so no result ever
    // holds more than a page of sales on either database.
    constexpr std::int64_t kPage = 2000;
    std::optional<std::pair<std::string, std::string>> after;
    while (left > 0) {
      std::int64_t n = 0;
      std::pair<std::string, std::string> last;
      const auto take = [&](const db::Row& r) {
        ++n;
        last = {r.text(0), r.text(1)};
        std::vector<sales::SaleItem> items;
        try {
          items = sales::read_sale_items_text(r.text(2));
        } catch (const Error&) {
          return;  // lines that do not read sell nothing
        }
        for (const auto& it : items) {
          if (!(it.quantity > 0)) continue;
          if (!newest.try_emplace(it.name, last.first).second) continue;
          if (const auto w = wanted.find(fold(it.name)); w != wanted.end()) {
            wanted.erase(w);
            --left;
          }
        }
      };
      if (after)
        c.each(c.render("SELECT timestamp, id, items_json FROM sales WHERE timestamp <= {p1} AND "
                        "(timestamp < {p1} OR id < {p2}) ORDER BY timestamp DESC, id DESC LIMIT {p3}"),
               {after->first, after->second, kPage}, take);
      else
        c.each(c.render("SELECT timestamp, id, items_json FROM sales WHERE timestamp <= {p1} "
                        "ORDER BY timestamp DESC, id DESC LIMIT {p2}"),
               {until, kPage}, take);
      if (n < kPage) break;
      after = std::move(last);
    }
    std::vector<LastSale> out;
    out.reserve(newest.size());
    for (auto& [name, at] : newest) out.push_back({name, std::move(at)});
    return out;
  });
}

}  // namespace kr::reports
