#pragma once
// Timing a work against its bare limit on a shared machine.
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace kr::bench {

// The times of `calls` calls of `a` and of `b` in microseconds, taken in
// turns so that neither gains from the order (a neighbour's burst, a growing
// file, a checkpoint); each call prepared outside the timing (`prepare` gets
// 2i before a's i-th call, 2i+1 before b's), one warm call of each first.
template <class Prepare, class A, class B>
std::pair<std::vector<double>, std::vector<double>> paired_samples_us(int calls, Prepare&& prepare, A&& a, B&& b) {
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
  return {std::move(ta), std::move(tb)};
}

// The fastest call of each (on a shared machine the slower ones measure the
// neighbours).
template <class Prepare, class A, class B>
std::pair<double, double> paired_us(int calls, Prepare&& prepare, A&& a, B&& b) {
  auto [ta, tb] = paired_samples_us(calls, prepare, a, b);
  return {*std::min_element(ta.begin(), ta.end()), *std::min_element(tb.begin(), tb.end())};
}

// The median call of `a` and of `b` in microseconds, over `calls` rounds
// taken in turns as `paired_samples_us` takes them: on a loaded machine the
// middle reading of each side weighs the neighbours on both alike.
template <class Prepare, class A, class B>
std::pair<double, double> paired_median_us(int calls, Prepare&& prepare, A&& a, B&& b) {
  auto [ta, tb] = paired_samples_us(calls, prepare, a, b);
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  return {median(ta), median(tb)};
}

}  // namespace kr::bench
