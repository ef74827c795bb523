#pragma once
// The class tree shared by every discretizer: the trained state all outputs
// are read from, the two training interfaces and the threshold interface.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <armadillo>

#include "core/trained_bins.h"

/// Abstract base holding the trained state. T is the type of every statistic,
/// weight sum and threshold.
template <typename T>
class InnerDiscretizerBase : public TrainedBins<T> {
 public:
  /// The trained state alone, without the model's routing.
  const TrainedBins<T>& bins() const { return *this; }

  virtual std::size_t getNumLeaves() const { return this->numLeaves; }
  /// Writes the bin of every column of X into out.
  virtual void transform(const arma::Mat<float>& X, arma::Row<unsigned long>& out) const = 0;
  /// The bin of one sample given its feature values.
  virtual std::size_t routeToBin(const std::vector<float>& featureValues) const = 0;
  virtual ~InnerDiscretizerBase() = default;

  /// Throws std::runtime_error unless the object has been trained.
  void requireTrained() const {
    if (this->trained != 1) throw std::runtime_error("Cannot use discretizer outputs without first training it");
  }
};

/// Training interface of discretizers against class labels 0 .. numClasses-1.
/// X has one row per feature and one column per sample; y and weights one
/// entry per column; features lists rows of X. Empty weights mean all ones.
class ClassificationDiscretizer : public virtual InnerDiscretizerBase<double> {
 public:
  ~ClassificationDiscretizer() override = default;
  virtual void Train(const arma::Mat<float>& X, arma::Col<unsigned long long>& features,
                     const arma::Row<unsigned long>& y, unsigned long numClasses,
                     unsigned long minLeafSize, double minGainSplit, unsigned long maxDepth,
                     unsigned long maxLeafNodes, const arma::Row<float>& weights) = 0;
};

/// Training interface of discretizers against real targets; layout as above.
class RegressionDiscretizer : public virtual InnerDiscretizerBase<double> {
 public:
  ~RegressionDiscretizer() override = default;
  virtual void Train(const arma::Mat<float>& X, arma::Col<unsigned long long>& features,
                     const arma::Row<float>& y, unsigned long minLeafSize, double minGainSplit,
                     unsigned long maxDepth, unsigned long maxLeafNodes,
                     const arma::Row<float>& weights) = 0;
};

/// Read access to the bin thresholds of a one-feature discretizer: the upper
/// bound of each tree bin, ascending, +inf last.
class UnivariateThresholds {
 public:
  virtual ~UnivariateThresholds() = default;
  virtual const std::vector<double>& getThresholds() const = 0;
};
