#pragma once
// Timing a work against its bare limit on a shared machine.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <tuple>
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

namespace detail {
template <class Tuple, std::size_t... I>
double call_nth(Tuple& fns, std::size_t which, int round, std::index_sequence<I...>) {
  double us = 0;
  ((I == which ? (void)(us = std::get<I>(fns)(round)) : void()), ...);
  return us;
}
}  // namespace detail

// The times in microseconds of `rounds` rounds of each of `fns`, each
// called as fn(round) and answering its own time in microseconds (a work
// in another process, timed where it runs rather than across the wait to
// reach it). In each round every function runs once, back to back, and the
// one that starts the round moves on by one each round, so that no side
// always runs first (after the other's pages, or on its grown file) and a
// moment of load falls on all sides of the round it hits. One untimed round
// first, with round -1. `between(round)` runs untimed before each round
// (-1 included) and once after the last (with `rounds`): a transaction the
// round's writes share, say.
template <class Between, class... Fns>
std::array<std::vector<double>, sizeof...(Fns)> rounds_in_turns_self_timed_us(int rounds, Between&& between,
                                                                               Fns&&... fns) {
  constexpr std::size_t n = sizeof...(Fns);
  std::array<std::vector<double>, n> out;
  auto all = std::forward_as_tuple(fns...);
  auto run = [&](std::size_t which, int round) {
    return detail::call_nth(all, which, round, std::make_index_sequence<n>{});
  };
  between(-1);
  for (std::size_t k = 0; k < n; ++k) run(k, -1);
  for (int round = 0; round < rounds; ++round) {
    between(round);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t which = (static_cast<std::size_t>(round) + k) % n;
      out[which].push_back(run(which, round));
    }
  }
  between(rounds);
  return out;
}

// The same for functions timed here, each call between two readings of the
// clock. A function may be a whole batch of calls: a very short work is best
// timed a few hundred at a time.
template <class Fn>
auto timed_us(Fn& fn) {
  return [&fn](int round) {
    const auto start = std::chrono::steady_clock::now();
    fn(round);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  };
}
template <class Between, class... Fns>
std::array<std::vector<double>, sizeof...(Fns)> rounds_in_turns_us(int rounds, Between&& between, Fns&&... fns) {
  return rounds_in_turns_self_timed_us(rounds, between, timed_us(fns)...);
}

// The same with nothing between the rounds.
template <class... Fns>
std::array<std::vector<double>, sizeof...(Fns)> rotating_rounds_us(int rounds, Fns&&... fns) {
  return rounds_in_turns_us(rounds, [](int) {}, fns...);
}

// The median of `v` (0 for none).
inline double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// The median, over whole turns of the rotation (`sides` rounds: one round
// begun by each side), of a's time over b's in the same turn. Each reading
// then holds every order once, so it owes nothing to which side went first
// (the second reading what the first has just brought into the processor's
// caches); a busy moment of the machine that hit both sides of a turn counts
// as one reading among many, and one that hit a single side is an outlier
// the median leaves aside.
inline std::vector<double> turn_ratios(const std::vector<double>& a, const std::vector<double>& b, std::size_t sides) {
  std::vector<double> r;
  const std::size_t rounds = std::min(a.size(), b.size());
  for (std::size_t at = 0; sides > 0 && at + sides <= rounds; at += sides) {
    double ta = 0, tb = 0;
    for (std::size_t k = at; k < at + sides; ++k) {
      ta += a[k];
      tb += b[k];
    }
    if (tb > 0) r.push_back(ta / tb);
  }
  return r;
}
inline double median_turn_ratio(const std::vector<double>& a, const std::vector<double>& b, std::size_t sides) {
  return median_of(turn_ratios(a, b, sides));
}

// The value below which a share `q` (0..1) of the samples lie, by rank; 0
// when there is none.
inline double percentile_of(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// Two measuring windows taken in turns over `rounds` rounds, a b, b a, a b,
// ... (each given its round): a neighbour's burst or a drift of the machine
// then falls on both sides alike, and neither always runs first.
template <class A, class B>
void in_turns(int rounds, A&& a, B&& b) {
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      a(r);
      b(r);
    } else {
      b(r);
      a(r);
    }
  }
}

}  // namespace kr::bench
