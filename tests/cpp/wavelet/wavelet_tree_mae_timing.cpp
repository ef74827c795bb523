// Times the wavelet tree on a million values: construction (with the memory it
// keeps and the peak it needs) and quantileStatsForMedian on random ranges and
// on the sweep a split search makes. Prints numbers, asserts nothing.
//
// Usage: wavelet_tree_mae_timing [numDistinct]   (default 1000000; one case
// per run so that the peak memory belongs to that case alone)

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

#include "wavelet/wavelet_tree_mae.h"

namespace {

constexpr int kNumValues = 1000000;
constexpr int kNumQueries = 1000000;

double residentMiB() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

template <typename F>
double secondsOf(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int numDistinct = argc > 1 ? std::atoi(argv[1]) : kNumValues;
  std::mt19937 rng(42);
  // Exactly min(numDistinct, n) distinct values, each about equally often, in random order.
  arma::Row<float> values(kNumValues), weights(kNumValues);
  for (int i = 0; i < kNumValues; ++i) values[i] = static_cast<float>(i % numDistinct) * 0.5f;
  std::shuffle(values.begin(), values.end(), rng);
  std::uniform_real_distribution<float> anyWeight(0.5f, 2.0f);
  for (float& w : weights) w = anyWeight(rng);

  const double residentBefore = residentMiB();
  const double peakBefore = peakMiB();
  WaveletTreeMAE* tree = nullptr;
  const double buildSeconds = secondsOf([&] { tree = new WaveletTreeMAE(values, weights); });
  const double kept = residentMiB() - residentBefore;
  const double peak = peakMiB() - peakBefore;
  std::printf("n = %d, distinct = %d\n", kNumValues, std::min(numDistinct, kNumValues));
  std::printf("construction: %.3f s, memory kept %.0f MiB, peak growth %.0f MiB\n", buildSeconds, kept, peak);

  std::uniform_int_distribution<int> position(0, kNumValues - 1);
  std::vector<std::pair<int, int>> ranges(kNumQueries);
  for (auto& [l, r] : ranges) {
    l = position(rng);
    r = position(rng);
    if (r < l) std::swap(l, r);
  }
  double checksum = 0;
  const double randomSeconds = secondsOf([&] {
    for (const auto& [l, r] : ranges) checksum += tree->quantileStatsForMedian(l, r).meanAbsError;
  });
  std::printf("quantileStatsForMedian, %d random ranges: %.3f s (%.2f us per call)\n", kNumQueries,
              randomSeconds, randomSeconds * 1e6 / kNumQueries);

  // A split search scores both sides of every threshold of a node.
  const double sweepSeconds = secondsOf([&] {
    for (int i = 0; i + 1 < kNumValues; ++i) {
      checksum += tree->quantileStatsForMedian(0, i).meanAbsError;
      checksum += tree->quantileStatsForMedian(i + 1, kNumValues - 1).meanAbsError;
    }
  });
  std::printf("threshold sweep over the root, %d calls: %.3f s (%.2f us per call)\n", 2 * (kNumValues - 1),
              sweepSeconds, sweepSeconds * 1e6 / (2.0 * (kNumValues - 1)));
  std::printf("(checksum %g)\n", checksum);
  delete tree;
  return 0;
}
