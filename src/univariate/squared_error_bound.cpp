#include "univariate/squared_error_bound.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

// Why the ceiling holds. For any c, with uL = SL - c*WL, uR = SR - c*WR,
// K = uL + uR and V = WL + WR, a threshold's gain is, before rounding,
//   SL^2/WL - QL + SR^2/WR - QR = h(uL, WL, K, V) + 2c*K + c^2*V - (QL + QR),
//   h = uL^2/WL + (K - uL)^2/(V - WL).
// h is jointly convex in (uL, WL, K) (perspectives of squares of affine maps)
// and falls as V grows, so over the box of the block's ranges it is largest at
// a corner with V at its least. The walk changes K and V by rounding only, so
// their ranges are narrow, and c, the midpoint of the two sides' means at the
// block's first threshold, makes h flat in WL to first order: the corners lie
// close to the block's thresholds. Taking the ranges from the block's own
// running sums, not from the node's, keeps the drift of those sums in the box.
//
// The margin. Scoring a side cancels catastrophically: its rounding grows with
// the side's sum of w*y^2, not with its variance, to some 30 units in the last
// place (1.1e-16 each) of QL + QR + SL^2/WL + SR^2/WR <= 2 (QL + QR). The
// ceiling's own terms round likewise, relative to c^2*V, |c*S| and h, and so
// does the box through the rounding of uL, by up to 2^10 times more where a
// side is light: both ends' side weights are above 2^-20 V (else no ceiling),
// so the products of magnitudes those errors involve stay within 2^10 of the
// terms. All of it stays below 4e-12 of the terms' sum; a margin of 1e-9 of
// that sum covers it 250 times over. The ranges hold the drift of the running
// sums, so no term grows with the node's size.
namespace squared_error_bound {
namespace {

constexpr double kNoCeiling = std::numeric_limits<double>::infinity();
constexpr double kMarginShare = 1e-9;
constexpr double kLeastSideShare = 0x1p-20;

// Four thresholds at a time, in GCC's vector type: without -ffast-math the
// compiler keeps a running minimum scalar. Minima and maxima take no rounding,
// and the products and sums are taken one by one, so every width gives the
// same ranges.
using Lanes = double __attribute__((vector_size(4 * sizeof(double))));

/// Ranges over the thresholds of a block: of uL, K, V and QL + QR.
template <typename V>
struct Ranges {
  V uMin, uMax, kMin, kMax, vMin, vMax, qMin;
};

template <typename V>
[[gnu::always_inline]] inline void lower(V& least, const V& x) {
  least = x < least ? x : least;
}
template <typename V>
[[gnu::always_inline]] inline void raise(V& most, const V& x) {
  most = x > most ? x : most;
}

// Widens r to the threshold(s) at k of b; V is double or Lanes, references
// throughout so that no function passes a vector by value.
template <typename V>
[[gnu::always_inline]] inline void widen(Ranges<V>& r, const SquaredErrorBlock& b, std::size_t k,
                                         const V& c) {
  V sl, wl, sr, wr, ql, qr;
  std::memcpy(&sl, b.leftSum + k, sizeof sl);
  std::memcpy(&wl, b.leftWeight + k, sizeof wl);
  std::memcpy(&sr, b.rightSum + k, sizeof sr);
  std::memcpy(&wr, b.rightWeight + k, sizeof wr);
  std::memcpy(&ql, b.leftSquares + k, sizeof ql);
  std::memcpy(&qr, b.rightSquares + k, sizeof qr);
  const V uL = sl - c * wl;
  const V sumK = uL + (sr - c * wr);
  const V v = wl + wr;
  const V q = ql + qr;
  lower(r.uMin, uL);
  raise(r.uMax, uL);
  lower(r.kMin, sumK);
  raise(r.kMax, sumK);
  lower(r.vMin, v);
  raise(r.vMax, v);
  lower(r.qMin, q);
}

[[gnu::always_inline]] inline Ranges<double> rangesOfEach(const SquaredErrorBlock& b, double c) {
  constexpr double inf = kNoCeiling;
  constexpr std::size_t kWidth = sizeof(Lanes) / sizeof(double);
  const Lanes cs = {c, c, c, c};
  Ranges<Lanes> lanes;
  lanes.uMin = lanes.kMin = lanes.vMin = lanes.qMin = Lanes{inf, inf, inf, inf};
  lanes.uMax = lanes.kMax = lanes.vMax = Lanes{-inf, -inf, -inf, -inf};
  std::size_t k = 0;
  for (; k + kWidth <= b.size; k += kWidth) widen(lanes, b, k, cs);
  Ranges<double> r{inf, -inf, inf, -inf, inf, -inf, inf};
  for (; k < b.size; ++k) widen(r, b, k, c);
  for (std::size_t j = 0; j < kWidth; ++j) {
    lower(r.uMin, lanes.uMin[j]);
    raise(r.uMax, lanes.uMax[j]);
    lower(r.kMin, lanes.kMin[j]);
    raise(r.kMax, lanes.kMax[j]);
    lower(r.vMin, lanes.vMin[j]);
    raise(r.vMax, lanes.vMax[j]);
    lower(r.qMin, lanes.qMin[j]);
  }
  return r;
}

Ranges<double> with128(const SquaredErrorBlock& b, double c) { return rangesOfEach(b, c); }

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2,no-fma")]] Ranges<double> withAvx2(const SquaredErrorBlock& b, double c) {
  return rangesOfEach(b, c);
}
#endif

Ranges<double> rangesOf(const SquaredErrorBlock& b, double c) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return withAvx2(b, c);
#endif
  return with128(b, c);
}

}  // namespace

bool ceilingApplies(double sum, double sumSquares, double weight) {
  // Every running sum of the walk is then finite: |SL| <= sqrt(QL * WL).
  return std::isfinite(sum) && std::isfinite(sumSquares) && weight > 0 && sumSquares * weight < 1e290;
}

double gainCeiling(const SquaredErrorBlock& b) {
  const std::size_t n = b.size;
  if (n == 0 || !(b.leftWeight[0] > 0) || !(b.rightWeight[0] > 0)) return kNoCeiling;
  const double c = 0.5 * (b.leftSum[0] / b.leftWeight[0] + b.rightSum[0] / b.rightWeight[0]);
  const Ranges<double> r = rangesOf(b, c);

  // Side weights at the box's corners, below what V - WL is before rounding:
  // the slack covers rounding V, its least value and the difference.
  const double least = kLeastSideShare * r.vMax;
  const double slack = 8 * DBL_EPSILON * r.vMax;
  const double leftWeights[2] = {b.leftWeight[0], b.leftWeight[n - 1]};
  double h = 0;
  for (const double wl : leftWeights) {
    const double wr = (r.vMin - wl) - slack;
    if (!(wl >= least) || !(wr >= least)) return kNoCeiling;
    for (const double uL : {r.uMin, r.uMax}) {
      const double below = r.kMin - uL, above = r.kMax - uL;
      h = std::max(h, uL * uL / wl + std::max(below * below, above * above) / wr);
    }
  }
  const double linear = std::max(2 * c * r.kMin, 2 * c * r.kMax) + c * c * r.vMax - r.qMin;
  const double sumBound = std::max(std::abs(r.kMin), std::abs(r.kMax)) + std::abs(c) * r.vMax;
  const double scale =
      2 * (b.leftSquares[0] + b.rightSquares[0]) + 2 * std::abs(c) * sumBound + c * c * r.vMax + h;
  const double ceiling = h + linear + kMarginShare * scale;
  return std::isfinite(ceiling) ? ceiling : kNoCeiling;
}

}  // namespace squared_error_bound
