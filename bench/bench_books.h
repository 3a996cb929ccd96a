#pragma once
// What the books benchmarks share: the process's processor time and
// resident memory, the bare aggregates the management pack stands on, and
// the books' commands asked as their screens ask them.
#include <malloc.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_pg.h"
#include "bench/bench_till.h"

namespace kr::bench {

// Resident memory in MB: now, and at its peak since the peak was last reset.
inline double status_mb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024;
  return 0;
}

// How far the resident memory rises above where it stood while `run` runs,
// the memory freed before it given back first so that none is reused unseen.
inline double memory_rise(const std::function<void()>& run) {
  malloc_trim(0);
  const double before = status_mb("VmRSS:");
  std::ofstream("/proc/self/clear_refs") << "5";
  run();
  return status_mb("VmHWM:") - before;
}

inline double wall_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A books command asked as its screen asks it: the reply, then each page of
// its long lists after the cursor the previous one ended with, one page
// held at a time. The cursors close the replies, so they are read from the
// text without parsing the page (a parsed page would weigh ten times its
// text). Answers the bytes and the pages read.
struct ScreenRead {
  std::size_t bytes = 0;
  int pages = 0;
};
inline ScreenRead read_as_screen(SignedInTill& till, const std::string& command, const std::string& start,
                                 const std::string& end, const std::string& comparative_start = "",
                                 const std::string& comparative_end = "") {
  const auto cursor_in = [](const std::string& body, const std::string& key) -> std::optional<std::string> {
    const auto at = body.rfind("\"" + key + "\":\"");
    if (at == std::string::npos) return std::nullopt;
    const auto from = at + key.size() + 3;
    return nlohmann::json::parse(body.substr(from, body.find('"', from + 1) - from + 1)).get<std::string>();
  };
  ScreenRead read;
  const auto follow = [&](const std::string& reply, const std::string& list, const std::string& first_key,
                          const std::string& page_command, const std::string& first, const std::string& last) {
    const std::string cursor_key = list == "lines" ? "linesCursor" : "journalsCursor";
    std::optional<std::string> cursor = cursor_in(reply, first_key);
    while (cursor) {
      const std::string body = till.run(page_command, {{"startDate", first}, {"endDate", last},
                                                       {"cursor", *cursor}, {"authToken", till.token}});
      read.bytes += body.size();
      ++read.pages;
      if (body.rfind("{\"" + list + "\":[", 0) != 0) std::exit(1);
      cursor = cursor_in(body, cursor_key);
    }
  };
  nlohmann::json args{{"startDate", start}, {"endDate", end}, {"authToken", till.token}};
  if (command == "financial_statements_get") {
    args["comparativeStartDate"] = comparative_start;
    args["comparativeEndDate"] = comparative_end;
  }
  const std::string body = till.run(command, args);
  read.bytes += body.size();
  read.pages = 1;
  if (command == "gl_report_get") {
    follow(body, "journals", "journalsCursor", "gl_journals_page", start, end);
  } else if (command == "vat_period_preview") {
    follow(body, "lines", "linesCursor", "vat_period_lines_page", start, end);
  } else {
    follow(body, "journals", "currentJournalsCursor", "gl_journals_page", start, end);
    follow(body, "journals", "comparativeJournalsCursor", "gl_journals_page", comparative_start, comparative_end);
  }
  return read;
}

// The process's own processor time, in seconds: on a machine shared with
// other work the wall clock mostly measures the others' share of it.
inline double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The aggregates the pack at 2024-12-31 stands on, bare: every sale's lines
// and every purchase summed to the date, the customers' sales on account,
// and the stock of the active articles in their layers.
inline double bare_pack_time(sqlite3* raw) {
  Stmt sales(raw, "SELECT SUM(s.total), SUM(json_extract(j.value, '$.quantity') * json_extract(j.value, '$.cost')) "
                  "FROM sales s, json_each(s.items_json) j WHERE substr(s.timestamp, 1, 10) <= '2024-12-31' "
                  "GROUP BY s.payment_method");
  Stmt credit(raw, "SELECT client_id, SUM(total) FROM sales WHERE payment_method = 'credit' AND client_id IS NOT NULL "
                   "GROUP BY client_id");
  Stmt purchases(raw, "SELECT SUM(p.total), SUM(p.amount_paid), SUM(i.total) FROM purchase_receipts p JOIN "
                      "purchase_items i ON i.purchase_id = p.id WHERE p.document_date <= '2024-12-31'");
  Stmt stock(raw, "SELECT SUM(b.remaining_quantity * b.unit_cost), SUM(p.stock * p.cost) FROM products p LEFT JOIN "
                  "inventory_batches b ON b.product_id = p.id AND b.remaining_quantity > 0 WHERE p.is_active = 1");
  const double t0 = cpu_now();
  sales.step();
  credit.step();
  purchases.step();
  stock.step();
  return cpu_now() - t0;
}

}  // namespace kr::bench
