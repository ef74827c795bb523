#pragma once
// The engine object behind each class of the private module: one kind of
// core discretizer, trained and routed without the interpreter lock, saved to
// and restored from plain dicts.
//
// Threads: arguments are converted while the interpreter lock is held, then
// it is released for the core's work. A trained model is immutable once
// published: train builds a new one aside and publishes it whole, so a
// transform works on the model it picked up, whatever other threads do
// meanwhile. Calls to train on one object run one at a time (trainMutex,
// taken only without the interpreter lock); the only lock taken while holding
// the interpreter lock is Published's, which covers a pointer exchange.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "binding/arrays.h"
#include "binding/bin_summary_py.h"
#include "binding/engine_checks.h"
#include "binding/model_kinds.h"
#include "binding/saved_format.h"
#include "binding/training_args.h"
#include "core/published.h"
#include "tree/tree_limits.h"

namespace rvz_binding {

/// The engine module's class of one Kind (see model_kinds.h), saved in the
/// format of its Routing and Predictions (see saved_format.h).
template <typename Kind>
class EnginePy {
 public:
  using Held = typename Kind::Held;
  using Label = typename Kind::Target::Label;
  using Routing = SavedRouting<typename Kind::Routing>;
  using Predictions = SavedPredictions<typename Kind::Target>;

  explicit EnginePy(std::string criterion) : criterion(Kind::Target::parse(std::move(criterion))) {}

  /// Trains a new model against class labels; the current one stays until
  /// the new one is complete. Checks as the public classes do, and besides
  /// refuses what they leave to the core (engine_checks.h); every child of a
  /// split holds at least minLeafSize rows and minLeafWeight training weight
  /// (0: no limit; see requireLeafWeight). Returns the
  /// bin of every training row (int64) and the summary of those bins (see
  /// toSummaryDict), or None when no model grew (no finite value).
  py::object trainClassification(const FloatArray& X, const IndexArray& features, const IndexArray& y,
                                 std::size_t numClasses, std::size_t minLeafSize, double minGainSplit,
                                 std::size_t maxDepth, std::size_t maxLeafNodes, double minLeafWeight,
                                 const py::object& sampleWeight) {
    TrainingData<Label> data = prepareTraining<Label>(X, features, y, sampleWeight);
    requireClassCount(numClasses);
    requireLeafWeight(minLeafWeight);
    const TreeLimits limits{minLeafSize, minGainSplit, maxDepth, maxLeafNodes, minLeafWeight};
    return train(data, numClasses, [&](auto& d) {
      return [&, rows = checkedTrainingRows(d, X, data)](std::int64_t* bins) {
        d.Train(rows, data.features, data.y, numClasses, limits, data.weights);
        binsOfRows(d, rows, bins);
      };
    });
  }

  /// Trains a new model against real targets, as above.
  py::object trainRegression(const FloatArray& X, const IndexArray& features, const FloatArray& y,
                             std::size_t minLeafSize, double minGainSplit, std::size_t maxDepth,
                             std::size_t maxLeafNodes, double minLeafWeight, const py::object& sampleWeight) {
    TrainingData<Label> data = prepareTraining<Label>(X, features, y, sampleWeight);
    requireLeafWeight(minLeafWeight);
    const TreeLimits limits{minLeafSize, minGainSplit, maxDepth, maxLeafNodes, minLeafWeight};
    return train(data, 0, [&](auto& d) {
      return [&, rows = checkedTrainingRows(d, X, data)](std::int64_t* bins) {
        d.Train(rows, data.features, data.y, limits, data.weights);
        binsOfRows(d, rows, bins);
      };
    });
  }

  /// Trains a new indicator-group model against class labels from one
  /// category code per sample (-1 for none): the model trainClassification
  /// gives on the one-hot matrix of the codes with features 0 ..
  /// numCategories-1, without that matrix. The current one stays until the
  /// new one is complete. Returns what trainClassification returns.
  py::object trainCodesClassification(const CodeArray& codes, std::size_t numCategories, const IndexArray& y,
                                      std::size_t numClasses, std::size_t minLeafSize, double minGainSplit,
                                      std::size_t maxDepth, std::size_t maxLeafNodes, double minLeafWeight,
                                      const py::object& sampleWeight) {
    CodesData<Label> data = prepareCodes<Label>(codes, numCategories, y, sampleWeight);
    requireClassCount(numClasses);
    requireLeafWeight(minLeafWeight);
    const TreeLimits limits{minLeafSize, minGainSplit, maxDepth, maxLeafNodes, minLeafWeight};
    return train(data, numClasses, [&](auto& d) {
      return [&](std::int64_t* bins) {
        d.TrainCodes(data.codes, numCategories, data.y, numClasses, limits, data.weights);
        memberBins(d, bins, data.codes.n_elem);
      };
    });
  }

  /// The same against real targets.
  py::object trainCodesRegression(const CodeArray& codes, std::size_t numCategories, const FloatArray& y,
                                  std::size_t minLeafSize, double minGainSplit, std::size_t maxDepth,
                                  std::size_t maxLeafNodes, double minLeafWeight,
                                  const py::object& sampleWeight) {
    CodesData<Label> data = prepareCodes<Label>(codes, numCategories, y, sampleWeight);
    requireLeafWeight(minLeafWeight);
    const TreeLimits limits{minLeafSize, minGainSplit, maxDepth, maxLeafNodes, minLeafWeight};
    return train(data, 0, [&](auto& d) {
      return [&](std::int64_t* bins) {
        d.TrainCodes(data.codes, numCategories, data.y, limits, data.weights);
        memberBins(d, bins, data.codes.n_elem);
      };
    });
  }

  IndexArray transform(const FloatArray& X) const {
    requireMatrix(X);
    const std::shared_ptr<const Held> model = current();
    if (!model) throw std::runtime_error("Cannot use discretizer outputs without first training it");
    return std::visit(
        [&](const auto& d) {
          std::vector<std::size_t> routed = d.routedFeatures();
          requireRoutedColumns(X, routed);
          FeatureRows rows = toFeatureRows(X, std::move(routed));
          arma::Row<unsigned long> bins;
          {
            py::gil_scoped_release release;
            d.transform(rows, bins);
          }
          return toIndexArray(bins);
        },
        *model);
  }

  bool isTrained() const { return current() != nullptr; }

  std::size_t numLeaves() const {
    const std::shared_ptr<const Held> model = current();
    return model ? std::visit([](const auto& d) { return d.numLeaves; }, *model) : 0;
  }

  py::dict getState() const {
    const std::shared_ptr<const Held> model = current();
    if (!model) throw std::runtime_error("Cannot use discretizer outputs without first training it");
    return save(*model);
  }

  /// An engine holding the model a saved state describes, after every check.
  static std::unique_ptr<EnginePy> fromState(const py::object& state) {
    const SavedStateReader saved(state, kindName(Kind{}), stateFieldNames());
    const std::string name = saved.text("criterion");
    auto engine = std::make_unique<EnginePy>(name);
    if (criterionName(engine->criterion) != name)
      throw std::invalid_argument("criterion must be a canonical name, got '" + name + "'");
    engine->publish(std::make_shared<const Held>(engine->load(saved)));
    return engine;
  }

  /// Every field of this kind's saved state besides the header, with the
  /// dtype of each array: the one list the reader checks states against and
  /// the Python layer reads the format from (as the class's STATE_FIELDS).
  static std::vector<StateField> stateFields() {
    std::vector<StateField> fields = Routing::fields();
    for (StateField& field : Predictions::fields()) fields.push_back(std::move(field));
    fields.push_back({"bin_counts", "uint64"});
    for (const char* field : {"bin_weights", "bin_stats", "missing_stats"})
      fields.push_back({field, "float64"});
    return fields;
  }

  static std::vector<std::string> stateFieldNames() {
    std::vector<std::string> names;
    for (const StateField& field : stateFields()) names.push_back(field.name);
    return names;
  }

 private:
  /// Checks the weights, then calls prepare(d) on a new discretizer d with
  /// the interpreter lock held: it converts what d reads and returns the
  /// training to run on d, which also writes the bin of every row of data
  /// once d is trained. Runs that
  /// without the lock, one training at a time, sums the bins' rows
  /// (numClasses class weights each, or the moments of real targets), and
  /// publishes the result. A published model keeps no training member lists:
  /// it is the model its own saved state restores; a failure publishes
  /// nothing. Returns (row bins, summary), or None when no model grew.
  template <typename Prepare>
  py::object train(const TargetsAndWeights<Label>& data, std::size_t numClasses, Prepare prepare) {
    requireUsableWeights(data.weights);
    Held fresh = makeHeld(Kind{}, criterion);
    const std::size_t numRows = data.y.n_elem;
    py::array_t<std::int64_t> rowBins(static_cast<py::ssize_t>(numRows));
    std::int64_t* bins = rowBins.mutable_data();
    BinSummary summary;
    std::visit(
        [&](auto& d) {
          skipMemberLists(d);
          const auto training = prepare(d);
          py::gil_scoped_release release;
          std::lock_guard<std::mutex> serialised(trainMutex);
          try {
            training(bins);
          } catch (const WeightlessNodeError&) {
            throw std::invalid_argument(kWeightlessBin);
          }
          // A column without a finite value grows no tree; the earlier model stays.
          if (d.trained != 1) return;
          summary = summariseRows(bins, d.bins().binSampleIndices.size(), data.y, numClasses, data.weights);
          d.dropMembers();
          publish(std::make_shared<const Held>(std::move(fresh)));
        },
        fresh);
    if (summary.counts.empty()) return py::none();
    return py::make_tuple(std::move(rowBins), toSummaryDict(summary));
  }

  /// The rows of X that a training of d reads, converted once the columns
  /// they come from are checked.
  template <typename D>
  static FeatureRows checkedTrainingRows(const D& d, const FloatArray& X, const TrainingData<Label>& data) {
    requireTrainingColumns(X, D::trainedFeatures(data.features), std::is_base_of_v<UnivariateThresholds, D>);
    return trainingRows(d, X, data.features);
  }

  /// A one-feature model records no member lists in training: the published
  /// model drops them, and the rows' bins come from its thresholds.
  template <typename D>
  static void skipMemberLists(D& d) {
    if constexpr (std::is_base_of_v<UnivariateThresholds, D>) d.recordsMembers = false;
  }

  /// Writes the bin of each training row of a trained d (nothing when d did
  /// not train). One feature: its rows routed by the thresholds, which send
  /// every training value to the bin that holds it, in one sequential pass.
  /// Indicator groups route rows without an indicator elsewhere than
  /// training puts them: their bins come from the member lists.
  template <typename D>
  static void binsOfRows(const D& d, const FeatureRows& rows, std::int64_t* bins) {
    const std::size_t numRows = rows.values.n_cols;
    if constexpr (std::is_base_of_v<UnivariateThresholds, D>) {
      if (d.trained != 1) return;
      // int64 and uint64 may alias: the bins are written straight into the caller's array.
      arma::Row<unsigned long> out(reinterpret_cast<unsigned long*>(bins), numRows, false, true);
      d.transform(rows, out);
    } else {
      memberBins(d, bins, numRows);
    }
  }

  /// Writes the bin of each of numRows training rows of a trained d from its
  /// member lists (nothing when d did not train).
  template <typename D>
  static void memberBins(const D& d, std::int64_t* bins, std::size_t numRows) {
    if (d.trained == 1) fillRowBins(d.bins().binSampleIndices, bins, numRows);
  }

  py::dict save(const Held& model) const {
    return std::visit(
        [&](const auto& d) {
          py::dict state = savedStateHeader(kindName(Kind{}), criterionName(criterion));
          const std::size_t numTreeBins = Routing::numTreeBins(d);
          Predictions::write(d, numTreeBins, state);
          addBins(state, d.bins(), numTreeBins);
          Routing::write(d, state);
          return state;
        },
        model);
  }

  Held load(const SavedStateReader& saved) const {
    // Every length is checked before anything is copied.
    TrainedBins<double> bins = saved.bins(Routing::numTreeBins(saved));
    auto routing = Routing::read(saved);
    auto predictions = Predictions::read(saved);
    // The core's restore takes the bins, then the routing, then the predictions.
    auto arguments =
        std::tuple_cat(std::make_tuple(std::move(bins)), std::move(routing), std::move(predictions));
    Held model = makeHeld(Kind{}, criterion);
    std::visit(
        [&](auto& d) {
          std::apply([&](auto&&... args) { d.restore(std::move(args)...); }, std::move(arguments));
        },
        model);
    return model;
  }

  std::shared_ptr<const Held> current() const { return published.get(); }
  void publish(std::shared_ptr<const Held> next) { published.publish(std::move(next)); }

  SplitCriterion criterion;
  std::mutex trainMutex;
  Published<Held> published;
};

}  // namespace rvz_binding
