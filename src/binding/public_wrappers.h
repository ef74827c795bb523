#pragma once
// The classes of the public module: each owns one core discretizer of the
// kind the criterion selects, trains it with the shared argument checks, and
// converts its trained state into Python objects. The engine module's classes
// are elsewhere (engine_py.h).

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include "binding/arrays.h"
#include "binding/model_kinds.h"
#include "binding/training_args.h"
#include "tree/tree_limits.h"

namespace rvz_binding {

/// Outputs shared by all four wrappers of a Kind (see model_kinds.h): it
/// holds one of the kind's core discretizers, the one its criterion selects.
template <typename Kind>
class DiscretizerPy {
 public:
  using Held = typename Kind::Held;
  using Prediction = typename Kind::Target::Label;

  explicit DiscretizerPy(std::string criterion) : discretizer(makeHeld(Kind{}, std::move(criterion))) {}

  IndexArray transform(const FloatArray& X) const {
    requireMatrix(X);
    arma::Row<unsigned long> bins;
    // Only the columns routing reads are copied, so a wide X costs what its routed columns cost.
    visit([&](const auto& d) { d.transform(toFeatureRows(X, d.routedFeatures()), bins); });
    return toIndexArray(bins);
  }

  py::array_t<Prediction> getBinPredictions() const {
    return visit([](const auto& d) {
      d.requireTrained();
      return toArray(d.binPredictions);
    });
  }

  py::list getLeafNodeWeights() const {
    return visit([](const auto& d) {
      d.requireTrained();
      return toFloatList(d.leafNodeWeights);
    });
  }

  py::list getInSampleDiscretizations() const {
    return visit([](const auto& d) {
      d.requireTrained();
      return toArrayList(d.binSampleIndices);
    });
  }

  std::size_t getNumLeaves() const {
    return visit([](const auto& d) { return d.getNumLeaves(); });
  }

  void setNumLeaves(std::size_t numLeaves) {
    visit([&](auto& d) { d.numLeaves = numLeaves; });
  }

 protected:
  template <typename F>
  decltype(auto) visit(F&& f) {
    return std::visit(std::forward<F>(f), discretizer);
  }
  template <typename F>
  decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), discretizer);
  }

  Held discretizer;
};

/// Wrappers over discretizers trained against class labels.
template <typename Kind>
class ClassificationPy : public DiscretizerPy<Kind> {
 public:
  using DiscretizerPy<Kind>::DiscretizerPy;

  void Train(const FloatArray& X, const IndexArray& features, const IndexArray& y, std::size_t numClasses,
             std::size_t minLeafSize, double minGainSplit, std::size_t maxDepth, std::size_t maxLeafNodes,
             const py::object& sampleWeight) {
    TrainingData<unsigned long> data = prepareTraining<unsigned long>(X, features, y, sampleWeight);
    requireClassCount(numClasses);
    const TreeLimits limits{minLeafSize, minGainSplit, maxDepth, maxLeafNodes};
    this->visit([&](auto& d) {
      d.Train(trainingRows(d, X, data.features), data.features, data.y, numClasses, limits, data.weights);
    });
  }
};

/// Wrappers over discretizers trained against real targets.
template <typename Kind>
class RegressionPy : public DiscretizerPy<Kind> {
 public:
  using DiscretizerPy<Kind>::DiscretizerPy;

  void Train(const FloatArray& X, const IndexArray& features, const FloatArray& y, std::size_t minLeafSize,
             double minGainSplit, std::size_t maxDepth, std::size_t maxLeafNodes,
             const py::object& sampleWeight) {
    TrainingData<float> data = prepareTraining<float>(X, features, y, sampleWeight);
    const TreeLimits limits{minLeafSize, minGainSplit, maxDepth, maxLeafNodes};
    this->visit([&](auto& d) {
      d.Train(trainingRows(d, X, data.features), data.features, data.y, limits, data.weights);
    });
  }
};

}  // namespace rvz_binding
