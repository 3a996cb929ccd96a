#pragma once
// Google Benchmark runs held to their targets: the run's exit status is 1
// when a figure misses its target, so that a missed target never passes
// for a met one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kr::bench {

// One run as reported: its name as the console prints it ("name/arg..."),
// its wall time per iteration in seconds and its counters.
struct BenchRun {
  std::string name;
  bool failed = false;
  double seconds = 0;
  std::map<std::string, double> counters;
  // Of the benchmark registered as `family` (any of its arguments).
  bool of(std::string_view family) const {
    return name == family || (name.starts_with(family) && name.size() > family.size() && name[family.size()] == '/');
  }
};

// Runs the registered benchmarks, printing them as the console does.
inline std::vector<BenchRun> run_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Collect : benchmark::ConsoleReporter {
    std::vector<BenchRun> runs;
    void ReportRuns(const std::vector<Run>& reported) override {
      for (const auto& r : reported) {
        if (r.run_type == Run::RT_Aggregate) continue;
        BenchRun ran{r.benchmark_name(), r.error_occurred,
                     r.iterations > 0 ? r.real_accumulated_time / static_cast<double>(r.iterations) : 0, {}};
        for (const auto& [key, c] : r.counters) ran.counters[key] = c.value;
        runs.push_back(std::move(ran));
      }
      ConsoleReporter::ReportRuns(reported);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return std::move(reporter.runs);
}

// A figure against its target, printed; false when missed.
inline bool held(const std::string& what, double value, double at_most) {
  const bool met = value <= at_most;
  std::printf("%s %.3f (target <= %g)%s\n", what.c_str(), value, at_most, met ? "" : ": missed");
  return met;
}
inline bool held_at_least(const std::string& what, double value, double at_least) {
  const bool met = value >= at_least;
  std::printf("%s %.3f (target >= %g)%s\n", what.c_str(), value, at_least, met ? "" : ": missed");
  return met;
}

// `counter` of every run of the benchmark `benchmark` at most `at_most`, or
// at least `at_least` when that is set.
struct CounterTarget {
  std::string benchmark, counter;
  double at_most = 0;
  double at_least = 0;
};

// Checks each target against every run of its benchmark; a benchmark left
// out by --benchmark_filter is not checked. A run that failed, or gave no
// such counter, misses.
inline bool counters_held(const std::vector<BenchRun>& runs, const std::vector<CounterTarget>& targets) {
  bool ok = true;
  for (const auto& t : targets) {
    for (const auto& r : runs) {
      if (!r.of(t.benchmark)) continue;
      const auto it = r.counters.find(t.counter);
      if (r.failed || it == r.counters.end()) {
        std::printf("%s: %s not measured: target missed\n", r.name.c_str(), t.counter.c_str());
        ok = false;
        continue;
      }
      const std::string what = r.name + ": " + t.counter;
      ok = (t.at_least > 0 ? held_at_least(what, it->second, t.at_least) : held(what, it->second, t.at_most)) && ok;
    }
  }
  return ok;
}

// The registered benchmarks run and their counters held to `targets`: the
// exit status of the run.
inline int run_held_to(int argc, char** argv, const std::vector<CounterTarget>& targets) {
  return counters_held(run_benchmarks(argc, argv), targets) ? 0 : 1;
}

// The time per iteration of the run named `name`, when it ran and did not fail.
inline const BenchRun* run_named(const std::vector<BenchRun>& runs, std::string_view name) {
  for (const auto& r : runs)
    if (r.name == name && !r.failed) return &r;
  return nullptr;
}

}  // namespace kr::bench
