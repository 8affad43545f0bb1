// A console reporter that keeps, by benchmark name, the best value of one counter over a
// benchmark's repetitions (noise on a shared machine only ever slows a run down), prints that
// repetition, and leaves the values for a summary printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class BenchCollector : public benchmark::ConsoleReporter {
 public:
  explicit BenchCollector(std::string counter) : counter_(std::move(counter)) {}
  std::map<std::string, double> speed;  // by benchmark name, without the repetition suffix
  void ReportRuns(const std::vector<Run>& runs) override {
    const Run* best = nullptr;
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      const double value = r.counters.at(counter_);
      if (!best || value > best->counters.at(counter_)) best = &r;
    }
    if (!best) return;
    double& kept = speed[best->run_name.function_name];  // repetitions may come in several calls
    if (best->counters.at(counter_) <= kept) return;
    kept = best->counters.at(counter_);
    ConsoleReporter::ReportRuns({*best});
  }

 private:
  std::string counter_;
};

// One row of the summary that `make bench` writes to docs/benchmarks.md (scripts/bench.sh picks
// these lines out of the output): the job, our figure, the peer's, and ours over the peer's.
inline void PrintSummaryRow(const std::string& job, const std::string& ours, const std::string& peer, double ratio) {
  std::printf("summary| %s | %s | %s | %.2f\u00d7 |\n", job.c_str(), ours.c_str(), peer.c_str(), ratio);
}
