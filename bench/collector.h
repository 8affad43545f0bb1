// A console reporter that also keeps every run's value of one counter, by benchmark name, for a
// summary printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

class BenchCollector : public benchmark::ConsoleReporter {
 public:
  explicit BenchCollector(std::string counter) : counter_(std::move(counter)) {}
  std::map<std::string, double> speed;  // by benchmark name
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) speed[r.benchmark_name()] = r.counters.at(counter_);
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::string counter_;
};
