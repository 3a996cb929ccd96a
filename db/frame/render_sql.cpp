/*
 * Rewrites a SQL template in one pass into the placeholders of either dialect: {p2} becomes ?2 for
 * SQLite and $2 for PostgreSQL.
 */
#include <string>

#include "db/frame/connection.h"

namespace kr::db {

// Plain text substitution of {pN} and {ts}; anything else in braces stays.
std::string render_sql(Dialect d, std::string_view tmpl) {
  const char mark = d == Dialect::Sqlite ? '?' : '$';
  std::string out;
  out.reserve(tmpl.size());
  for (std::size_t i = 0; i < tmpl.size();) {
    if (tmpl[i] == '{') {
      // {ts} takes number 1, the same parameter as {p1}.
      if (tmpl.substr(i, 4) == "{ts}") {
        out += mark;
        out += '1';
        i += 4;
        continue;
      }
      if (i + 2 < tmpl.size() && tmpl[i + 1] == 'p') {
        std::size_t j = i + 2;
        while (j < tmpl.size() && tmpl[j] >= '0' && tmpl[j] <= '9') ++j;
        // {p} and {p1x} fail this test and are copied as they stand.
        if (j > i + 2 && j < tmpl.size() && tmpl[j] == '}') {
          out += mark;
          out.append(tmpl.substr(i + 2, j - i - 2));
          i = j + 1;
          continue;
        }
      }
    }
    out += tmpl[i++];
  }
  return out;
}

}  // namespace kr::db
