#pragma once
// Timing a work against its bare limit on a shared machine.
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace kr::bench {

// The fastest call of `a` and of `b` in microseconds (on a shared machine
// the slower ones measure the neighbours), calls taken in turns so that
// neither gains from the order (a growing file, a checkpoint); each call
// prepared outside the timing, one warm call of each first.
template <class Prepare, class A, class B>
std::pair<double, double> paired_us(int calls, Prepare&& prepare, A&& a, B&& b) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ta, tb;
  auto timed = [&](auto& fn, int i) {
    prepare(i);
    const auto start = Clock::now();
    fn(i);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };
  timed(a, 2 * calls);
  timed(b, 2 * calls + 1);
  for (int i = 0; i < calls; ++i) {
    ta.push_back(timed(a, 2 * i));
    tb.push_back(timed(b, 2 * i + 1));
  }
  return {*std::min_element(ta.begin(), ta.end()), *std::min_element(tb.begin(), tb.end())};
}

}  // namespace kr::bench
