#pragma once
// What the books benchmarks share: the process's processor time and the
// bare aggregates the management pack stands on.
#include <sqlite3.h>

#include <ctime>

#include "bench/bench_till.h"

namespace kr::bench {

// The process's own processor time, in seconds: on a machine shared with
// other work the wall clock mostly measures the others' share of it.
inline double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The aggregates the pack at 2024-12-31 stands on, bare: every sale's lines
// and every purchase summed to the date, and the customers' sales on account.
inline double bare_pack_time(sqlite3* raw) {
  Stmt sales(raw, "SELECT SUM(s.total), SUM(json_extract(j.value, '$.quantity') * json_extract(j.value, '$.cost')) "
                  "FROM sales s, json_each(s.items_json) j WHERE substr(s.timestamp, 1, 10) <= '2024-12-31' "
                  "GROUP BY s.payment_method");
  Stmt credit(raw, "SELECT client_id, SUM(total) FROM sales WHERE payment_method = 'credit' AND client_id IS NOT NULL "
                   "GROUP BY client_id");
  Stmt purchases(raw, "SELECT SUM(p.total), SUM(p.amount_paid), SUM(i.total) FROM purchase_receipts p JOIN "
                      "purchase_items i ON i.purchase_id = p.id WHERE p.document_date <= '2024-12-31'");
  const double t0 = cpu_now();
  sales.step();
  credit.step();
  purchases.step();
  return cpu_now() - t0;
}

}  // namespace kr::bench
