// What a phone waits for when it reads the stock journal: the GET /stock
// answer for 50,000 movements (5,000 with KR_BENCH_QUICK=1), written by the
// house JSON writer, against the JSON library's own dump of the same value
// in the same run. Each round times both back to back and the median of the
// ratios is kept, so a change of load between the two does not skew it.
// Target: at most 1.2 times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/server/lan_json.h"
#include "db/stock/stock_movement.h"

namespace {

std::vector<kr::stock::StockMovement> movements(int n) {
  std::vector<kr::stock::StockMovement> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    kr::stock::StockMovement m;
    m.id = "mv-" + std::to_string(100000 + i);
    m.product_id = "prod-" + std::to_string(i % 2000);
    m.product_name = "Produit n°" + std::to_string(i % 2000) + " « spécial »";
    m.delta = (i % 7 == 0) ? -1.5 : 2.0 + (i % 5);
    m.reason = i % 3 ? "entrée" : "vente";
    if (i % 4 == 0) m.note = "Réception du fournisseur\nligne " + std::to_string(i);
    m.user_id = "manager-1";
    m.user_name = "Admin";
    if (i % 2) m.source_id = "sale-" + std::to_string(i);
    m.source_type = i % 2 ? "sale" : "adjustment";
    m.created_at = "2026-12-18T10:" + std::to_string(10 + i % 50) + ":00.000Z";
    if (i % 3) m.cost_value = 1.5e-7 * i + 12.37 * (i % 11);
    out.push_back(std::move(m));
  }
  return out;
}

template <class F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int n = quick ? 5000 : 50000;
  const int rounds = quick ? 9 : 15;
  const auto value = kr::stock::stock_movements_json(movements(n));

  std::size_t sink = 0;
  std::vector<double> ratios;
  double write_total = 0, dump_total = 0;
  for (int r = 0; r < rounds; ++r) {
    const double w = seconds([&] { sink += kr::app::server::write_json(value).size(); });
    const double d = seconds([&] { sink += value.dump().size(); });
    write_total += w;
    dump_total += d;
    ratios.push_back(w / d);
  }
  std::nth_element(ratios.begin(), ratios.begin() + rounds / 2, ratios.end());
  const double ratio = ratios[rounds / 2];
  std::printf("[json] %d movements: house writer %.2f ms, library dump %.2f ms (means; %zu bytes written)\n", n,
              1e3 * write_total / rounds, 1e3 * dump_total / rounds, sink / (2 * rounds));
  std::printf("json: write/dump %.2f (target <= 1.2)\n", ratio);
  return ratio <= 1.2 ? 0 : 1;
}
