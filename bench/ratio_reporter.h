// A console reporter that also keeps each benchmark's CPU time per
// iteration, so a program can print its figures as multiples of a baseline
// run (CPU rather than wall time, so that other load on the machine does
// not skew them). With repetitions the median stands for the benchmark.
//
//   RatioReporter reporter;
//   benchmark::RunSpecifiedBenchmarks(&reporter);
//   reporter.PrintRatios("Encode as a multiple of memcpy:", {"BM_Tiles"}, {"_Encode"});
//   // prints BM_Tiles_Encode / BM_Tiles_Memcpy
#ifndef BENCH_RATIO_REPORTER_H_
#define BENCH_RATIO_REPORTER_H_

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = run.GetAdjustedCPUTime();
        medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
        times_[name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // For each subject, each `<subject><suffix>` beside `<subject>_Memcpy`.
  void PrintRatios(const char* title, std::initializer_list<const char*> subjects,
                   std::initializer_list<const char*> suffixes) const {
    std::printf("\n%s\n", title);
    for (const char* subject : subjects) {
      const auto baseline = times_.find(std::string(subject) + "_Memcpy");
      if (baseline == times_.end() || baseline->second <= 0) continue;
      for (const char* suffix : suffixes) {
        const auto measured = times_.find(std::string(subject) + suffix);
        if (measured == times_.end()) continue;
        std::printf("  %-26s %8.2fx\n", measured->first.c_str(),
                    measured->second / baseline->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

// A benchmark program's main: runs what the command line selects, then
// prints the ratios (see PrintRatios). Returns the program's exit code.
inline int RunWithRatios(int argc, char** argv, const char* title,
                         std::initializer_list<const char*> subjects,
                         std::initializer_list<const char*> suffixes) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(title, subjects, suffixes);
  benchmark::Shutdown();
  return 0;
}

#endif  // BENCH_RATIO_REPORTER_H_
