// What the sale records cost against their physical limits, in the same run:
//  - writing 10,000 five-line sales as JSON against a bare loop that formats
//    the same doubles with std::to_chars and copies the same strings
//    (target: at most 2x);
//  - reading their stored items_json texts into lines against bare parsing
//    of the same texts, as a validating walk of the text and as a parse into
//    a JSON value (target: at most 1.5x the parse into a value).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "db/json/text_reader.h"
#include "db/sales/sale_json.h"

namespace {

using namespace kr::sales;

// Everything here is computed from i and k, with no clock or random source, so each run formats
// the same sales. The optional fields that bare_write dereferences are all filled in here; one
// left out would make that loop read an empty optional.
std::vector<Sale> make_sales(int n) {
  std::vector<Sale> sales;
  sales.reserve(n);
  for (int i = 0; i < n; ++i) {
    Sale s;
    s.id = "sale-" + std::to_string(1700000000000 + i) + "-1a2b3c";
    s.timestamp = "2024-05-01T10:00:00.123Z";
    s.registerId = "reg-1";
    s.businessDate = "2024-05-01";
    s.sessionId = "sess-1714557600000-9f";
    s.shiftId = "shift-1714557600000-3c";
    for (int k = 0; k < 5; ++k) {
      SaleItem line;
      line.stockTracked = true;
      line.id = "prod-" + std::to_string(i * 5 + k);
      line.name = "Article numéro " + std::to_string(k);
      line.quantity = 1 + k;
      // The cents move with i, so the prices differ in digits and length from sale to sale: i = 3,
      // k = 2 gives 12.35 + 0.03 + 2 = 14.38.
      line.price = 12.35 + i * 0.01 + k;
      line.cost = 7.1 + k;
      line.vatRate = 19;
      line.barcode = "613" + std::to_string(100000000 + i * 5 + k);
      s.items.push_back(std::move(line));
    }
    s.subtotal = 250.75 + i;
    s.discount = 5;
    s.discountType = "percent";
    s.total = 238.2125 + i;
    s.paymentMethod = "cash";
    s.clientNumber = 1 + i % 6;
    s.cashierName = "Amine";
    s.cashierId = "user-1";
    sales.push_back(std::move(s));
  }
  return sales;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double, at
// most 24 characters, so 32 bytes always suffice. It adds no terminating zero; r.ptr marks the
// end.
void put_double(std::string& out, double d) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

// The same texts and numbers, with no keys, no escaping and no rules.
void bare_write(std::string& out, const Sale& s) {
  out += s.id;
  out += s.timestamp;
  out += *s.registerId;
  out += *s.businessDate;
  out += *s.sessionId;
  out += *s.shiftId;
  for (const auto& l : s.items) {
    out += l.id;
    out += l.name;
    put_double(out, l.quantity);
    put_double(out, l.price);
    put_double(out, l.cost);
    put_double(out, l.vatRate);
    out += *l.barcode;
    // make_sales leaves this at its default, as it does stampDuty below; both are still formatted.
    put_double(out, l.promotionSavings);
  }
  put_double(out, s.subtotal);
  put_double(out, s.discount);
  out += *s.discountType;
  put_double(out, s.total);
  put_double(out, s.stampDuty);
  out += s.paymentMethod;
  put_double(out, s.clientNumber);
  out += s.cashierName;
  out += s.cashierId;
}

template <class F>
double best_seconds(F&& f, int runs = 7) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Built on the first call, which report makes inside a timed run. That run is slower by the
// building, and best_seconds drops it by keeping the minimum, so more than one run is needed.
const std::vector<Sale>& sales() {
  static const std::vector<Sale> s = make_sales(10000);
  return s;
}

// Also built on first use, within the first timed read; the six runs after it find the texts
// ready.
const std::vector<std::string>& items_texts() {
  static const std::vector<std::string> t = [] {
    std::vector<std::string> out;
    for (const auto& s : sales()) out.push_back(sale_items_json(s.items));
    return out;
  }();
  return t;
}

void BM_WriteSales(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    for (const auto& s : sales()) {
      // clear keeps the capacity, so once the buffer has grown to the longest sale no further
      // allocation is timed.
      out.clear();
      write_sale(out, s);
      benchmark::DoNotOptimize(out.data());
    }
  }
}
BENCHMARK(BM_WriteSales)->Unit(benchmark::kMillisecond);

void BM_ReadItems(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& t : items_texts()) benchmark::DoNotOptimize(read_sale_items_text(t));
  }
}
BENCHMARK(BM_ReadItems)->Unit(benchmark::kMillisecond);

// Whether both targets are met.
bool report() {
  std::string out;
  out.reserve(4096);
  const double write = best_seconds([&] {
    for (const auto& s : sales()) {
      out.clear();
      write_sale(out, s);
      benchmark::DoNotOptimize(out.data());
    }
  });
  // Same sales, same reused buffer and same clearing as the timing above, so the ratio compares
  // only the two ways of writing.
  const double bare = best_seconds([&] {
    for (const auto& s : sales()) {
      out.clear();
      bare_write(out, s);
      benchmark::DoNotOptimize(out.data());
    }
  });
  std::printf("write 10000 five-line sales: %.2f ms; bare to_chars and copies: %.2f ms; ratio %.2f (target <= 2.00)\n",
              write * 1e3, bare * 1e3, write / bare);

  const double read = best_seconds([] {
    for (const auto& t : items_texts()) benchmark::DoNotOptimize(read_sale_items_text(t));
  });
  // The parsed value is a temporary destroyed within the loop, so freeing it is timed too, as it
  // is for the lines read above.
  const double parse = best_seconds([] {
    for (const auto& t : items_texts()) benchmark::DoNotOptimize(nlohmann::json::parse(t));
  });
  const double walk = best_seconds([] {
    for (const auto& t : items_texts()) {
      kr::json::TextReader r(t);
      r.skip_value();
      r.end();
    }
  });
  std::printf("read their items_json: %.2f ms; parse into a JSON value: %.2f ms; ratio %.2f (target <= 1.50); "
              "validating walk only: %.2f ms (ratio %.2f)\n",
              read * 1e3, parse * 1e3, read / parse, walk * 1e3, read / walk);
  // The walk's ratio is printed but decides nothing. Both others must hold: 1.90 for writing with
  // 1.60 for reading returns false.
  return write / bare <= 2.0 && read / parse <= 1.5;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before the library sees the arguments, so a benchmark filter cannot skip the targets; the
  // exit code comes from this result alone.
  const bool met = report();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return met ? 0 : 1;
}
