#pragma once
// The statistics of every run of consecutive candidate bins: what the exact
// merge reads of a column, built once per column by run_costs.h.

#include <cstddef>
#include <vector>

/// One run of candidates taken as a single merged bin.
struct RunStats {
  double cost = 0;       // the criterion's cost of the run as one bin (lower is better)
  double weight = 0;     // total weight
  double rate = 0;       // event weight / weight, or the mean target; 0 when weight <= 0
  double events = 0;     // weight of the event class (classification only)
  double nonEvents = 0;  // weight of every other class (classification only)
};

/// The runs [i, j), 0 <= i < j <= m, of m candidates. Memory: m^2 records of
/// 40 bytes (the lower half unused), 2.6 MB for m = 256.
class RunTable {
 public:
  /// m candidates; numClasses is the width of the class statistics, 0 for a
  /// regression target. Every run starts as a zero record.
  RunTable(std::size_t m, std::size_t numClasses) : m(m), classes(numClasses), runs(m * m) {}

  std::size_t size() const { return m; }
  std::size_t numClasses() const { return classes; }
  bool classification() const { return classes > 0; }

  /// The run [i, j); requires i < j <= size().
  RunStats& at(std::size_t i, std::size_t j) { return runs[i * m + (j - 1)]; }
  const RunStats& at(std::size_t i, std::size_t j) const { return runs[i * m + (j - 1)]; }

 private:
  std::size_t m;
  std::size_t classes;
  std::vector<RunStats> runs;
};
