/*
 * Compiles one scoring loop at several vector widths and sends each block to the widest the
 * processor runs.
 */
#include "univariate/squared_error_scores.h"

#include <cstddef>

namespace squared_error_scores {
namespace {

// Forced inline so that each caller compiles the loop for its own target instructions.
[[gnu::always_inline]] inline void scoreEach(SquaredErrorBlock& b) {
  for (std::size_t k = 0; k < b.size; ++k) scoreAt(b, k);
}

void with128(SquaredErrorBlock& b) { scoreEach(b); }

#if defined(__x86_64__) || defined(__i386__)
// Four divisions at once, where the baseline divides two: the division bounds the scoring.
[[gnu::target("avx2,no-fma")]] void withAvx2(SquaredErrorBlock& b) { scoreEach(b); }
#endif

}  // namespace

std::vector<std::pair<unsigned, Version>> supportedVersions() {
  std::vector<std::pair<unsigned, Version>> versions = {{128, with128}};
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) versions.emplace_back(256, withAvx2);
#endif
  return versions;
}

void score(SquaredErrorBlock& b) {
  // Chosen once, on the first call; back() is the widest because the list runs narrowest first.
  static const Version widest = supportedVersions().back().second;
  widest(b);
}

}  // namespace squared_error_scores
