#pragma once
// When each article last sold, kept month by month so that the dormant-stock
// report reads a few rows per article instead of the sales of every year:
// item_last_sales(name, month, last_sale_at) holds, for each name met on a
// sale line of quantity above 0 and each month ("YYYY-MM", the first seven
// characters of the sale's timestamp) it sold in, the newest timestamp of
// such a line.
//
// The database's own triggers on the sales keep it in the writing
// transaction, whatever writes the sale (a till's checkout, a quick sale, a
// phone's sale taken by the PC, an import, a merge or a move): an insert
// raises the month's newest time; a sale deleted or rewritten so that it may
// have held a month's newest time marks that month stale
// (item_last_sales_stale), and a reader then reads that month from the sales
// themselves until the next opening derives it again. The table is derived
// and private to each database: it never travels in the change journal.
//
// On SQLite a writer that knows the lines it writes raises their months
// itself (sale_insert_raising_last_sales): item_last_sales_raising names the
// sale while it is written, only inside that transaction, and the insert
// trigger leaves that sale to it.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/function_ref.h"
#include "db/reports/last_sales.h"

namespace kr::reports {

// Makes the tables, their triggers and (on PostgreSQL) their functions, and
// derives the table from the sales when it was just made, when it is empty
// while sales are not (a copy of the file made without it; but not again
// while the last derivation's finding that the sales sold no line holds), or
// when its record among the one-time steps is gone; then derives again each
// month marked stale. Run at every opening, inside the schema step.
void install_item_last_sales(db::Connection& c);

// For a copy whose triggers on the sales were set aside while rows were
// written (SQLite): the months that held sales rewritten or deleted are
// marked stale, and the sales of `sale_ids` as they now stand raise their
// months' newest times.
void follow_item_last_sales(db::Connection& c, const std::set<std::string>& rewritten_months,
                            const std::set<std::string>& sale_ids);

// What the insert trigger reads of a sale's line: its name and quantity.
struct SoldLine {
  std::string_view name;
  double quantity = 0;
};

// Runs `insert`, the statement that writes the new sale `sale_id` at
// `timestamp` whose items text holds `lines` (written by the program's own
// writer of sale lines), with the months of the lines' names raised from
// `lines` rather than by the insert trigger from the items text: one row per
// name sold instead of the text's every line read again (on SQLite; on
// PostgreSQL the statement trigger stays). The table ends as the trigger
// would leave it. Should `insert` update a stored sale instead, the update
// trigger runs as ever and the raise after it changes nothing more.
void sale_insert_raising_last_sales(db::Connection& c, const std::string& sale_id, const std::string& timestamp,
                                    const std::vector<SoldLine>& lines, FunctionRef<void()> insert);

// The names met on lines of quantity above 0 of the sales whose timestamp is
// at or before `until`, each once with its newest such timestamp, in no set
// order; `until` is an instant "YYYY-MM-DDTHH:MM:SS.mmmZ". Costs a few index
// steps per name, plus the sales of the month of `until` when a name sold
// later in that month, plus those of the months marked stale.
std::vector<LastSale> kept_last_sales_until(db::Connection& c, const std::string& until);

}  // namespace kr::reports
