#include "categorical/other_position_sums.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace {

// Samples whose values stay in the first-level cache while every block of
// positions passes over them.
constexpr std::size_t kChunk = 1024;

// Vectors of Bytes bytes: of doubles, and of the masks their comparisons give.
template <std::size_t Bytes>
struct Vectors;
template <>
struct Vectors<16> {
  using Values = double __attribute__((vector_size(16)));
  using Mask = std::int64_t __attribute__((vector_size(16)));
};
template <>
struct Vectors<32> {
  using Values = double __attribute__((vector_size(32)));
  using Mask = std::int64_t __attribute__((vector_size(32)));
};
template <>
struct Vectors<64> {
  using Values = double __attribute__((vector_size(64)));
  using Mask = std::int64_t __attribute__((vector_size(64)));
};

// Sums of Blocks blocks of Lanes positions, for Quantities values per
// sample, held in registers across a chunk of samples: an addition's latency
// is hidden behind the Quantities * Blocks independent ones of each sample.
// A lane of a position the sample holds keeps its sum as it was, bit for bit,
// so that sum never sees the addition. Positions are compared as Id: 64-bit
// integers where the vectors compare those, else doubles, exact far beyond
// any row count.
template <std::size_t Lanes, std::size_t Blocks, std::size_t Quantities, typename Id>
[[gnu::always_inline]] inline void addInBlocks(const double* values, const std::size_t* firstHeld,
                                               const std::size_t* held, std::size_t numSamples, double* sums,
                                               std::size_t numPositions) {
  using Vector = typename Vectors<Lanes * sizeof(double)>::Values;
  using Mask = typename Vectors<Lanes * sizeof(double)>::Mask;
  using Ids = std::conditional_t<std::is_same_v<Id, double>, Vector, Mask>;
  constexpr std::size_t kWidth = Blocks * Lanes;
  Ids laneOffsets{};
  for (std::size_t l = 0; l < Lanes; ++l) laneOffsets[l] = static_cast<Id>(l);
  for (std::size_t first = 0; first < numPositions; first += kWidth) {
    const std::size_t width = std::min(kWidth, numPositions - first);
    Ids ids[Blocks];
    for (std::size_t b = 0; b < Blocks; ++b) ids[b] = laneOffsets + static_cast<Id>(first + b * Lanes);
    for (std::size_t begin = 0; begin < numSamples; begin += kChunk) {
      const std::size_t end = std::min(numSamples, begin + kChunk);
      Vector acc[Quantities][Blocks] = {};
      for (std::size_t k = 0; k < Quantities; ++k)
        for (std::size_t p = 0; p < width; ++p)
          acc[k][p / Lanes][p % Lanes] = sums[k * numPositions + first + p];
      for (std::size_t i = begin; i < end; ++i) {
        Mask holds[Blocks] = {};
        for (std::size_t j = firstHeld[i]; j < firstHeld[i + 1]; ++j) {
          const auto own = static_cast<Id>(held[j]);
          for (std::size_t b = 0; b < Blocks; ++b) holds[b] |= ids[b] == own;
        }
        for (std::size_t b = 0; b < Blocks; ++b) {
          for (std::size_t k = 0; k < Quantities; ++k) {
            const Mask added = reinterpret_cast<Mask>(acc[k][b] + values[i * Quantities + k]);
            const Mask kept = reinterpret_cast<Mask>(acc[k][b]);
            acc[k][b] = reinterpret_cast<Vector>((kept & holds[b]) | (added & ~holds[b]));
          }
        }
      }
      for (std::size_t k = 0; k < Quantities; ++k)
        for (std::size_t p = 0; p < width; ++p)
          sums[k * numPositions + first + p] = acc[k][p / Lanes][p % Lanes];
    }
  }
}

template <std::size_t Lanes, std::size_t Blocks, typename Id>
[[gnu::always_inline]] inline void addByQuantities(const double* values, std::size_t numQuantities,
                                                   const std::size_t* firstHeld, const std::size_t* held,
                                                   std::size_t numSamples, double* sums,
                                                   std::size_t numPositions) {
  switch (numQuantities) {
    case 1:
      return addInBlocks<Lanes, Blocks, 1, Id>(values, firstHeld, held, numSamples, sums, numPositions);
    case 2:
      return addInBlocks<Lanes, Blocks, 2, Id>(values, firstHeld, held, numSamples, sums, numPositions);
    case 3:
      return addInBlocks<Lanes, Blocks, 3, Id>(values, firstHeld, held, numSamples, sums, numPositions);
    default:
      throw std::invalid_argument("addToOtherPositions takes 1 to 3 values per sample");
  }
}

// One version per vector width, each with as many blocks as its registers hold.
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx512f")]] void addWith512(const double* values, std::size_t numQuantities,
                                           const std::size_t* firstHeld, const std::size_t* held,
                                           std::size_t numSamples, double* sums, std::size_t numPositions) {
  addByQuantities<8, 4, std::int64_t>(values, numQuantities, firstHeld, held, numSamples, sums, numPositions);
}

[[gnu::target("avx2")]] void addWith256(const double* values, std::size_t numQuantities,
                                        const std::size_t* firstHeld, const std::size_t* held,
                                        std::size_t numSamples, double* sums, std::size_t numPositions) {
  addByQuantities<4, 3, std::int64_t>(values, numQuantities, firstHeld, held, numSamples, sums, numPositions);
}
#endif

// The baseline vectors of x86-64 compare no 64-bit integers.
void addWith128(const double* values, std::size_t numQuantities, const std::size_t* firstHeld,
                const std::size_t* held, std::size_t numSamples, double* sums, std::size_t numPositions) {
  addByQuantities<2, 3, double>(values, numQuantities, firstHeld, held, numSamples, sums, numPositions);
}

}  // namespace

namespace other_position_sums {

std::vector<std::pair<unsigned, Version>> supportedVersions() {
  std::vector<std::pair<unsigned, Version>> versions = {{128, addWith128}};
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) versions.emplace_back(256, addWith256);
  if (__builtin_cpu_supports("avx512f")) versions.emplace_back(512, addWith512);
#endif
  return versions;
}

}  // namespace other_position_sums

void addToOtherPositions(const double* values, std::size_t numQuantities, const std::size_t* firstHeld,
                         const std::size_t* held, std::size_t numSamples, double* sums,
                         std::size_t numPositions) {
  static const other_position_sums::Version widest = other_position_sums::supportedVersions().back().second;
  widest(values, numQuantities, firstHeld, held, numSamples, sums, numPositions);
}
