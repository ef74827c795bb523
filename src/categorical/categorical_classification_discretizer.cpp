/*
 * Trains or restores a chain of category bins judged against class labels. The training entries
 * differ in how the indicators arrive: as a full matrix, as a matrix holding a subset of its rows,
 * or as one code per sample. They compare the number of labels and classes with what the samples
 * need, then hand the inherited training routine a factory that builds the splitter once samples,
 * feature rows and weights are ready. Restoring needs no splitter: it checks the saved predictions
 * against the class count and passes the parts on to restoreModel.
 */
#include "categorical/categorical_classification_discretizer.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "categorical/categorical_classification_splitter.h"
#include "core/target_checks.h"

namespace {

// Makes the splitter of a training: the criterion is checked first, then the
// labels, which index the class histograms.
auto splitterOf(const arma::Row<unsigned long>& y, unsigned long numClasses, SplitCriterion criterion) {
  // The lambda captures y by reference and the splitter keeps that reference too, so the caller's
  // label row must outlive both; the two scalars are copied.
  return
      [&y, numClasses, criterion](IndicatorSamples&& trained, const std::vector<unsigned long>& featureRows,
                                  const arma::Row<float>& sampleWeights) {
        // Histogram width comes from classesPresent rather than numClasses: with numClasses 10 and
        // labels reaching 3, the splitter works with 4 classes.
        CategoricalClassificationSplitter splitter(std::move(trained), sampleWeights, featureRows, y,
                                                   classesPresent(y, numClasses), criterion);
        // Construction reads no label, so testing them here still comes ahead of the first
        // histogram, and a bad criterion is reported before a bad label.
        requireLabelsBelow(y, numClasses);
        return splitter;
      };
}

}  // namespace

void CategoricalClassificationDiscretizer::requireTargets(const IndicatorSamples& samples,
                                                          const arma::Row<unsigned long>& y,
                                                          unsigned long numClasses) {
  requireOneTargetPerSample(samples, y.n_elem);
  if (numClasses < 2) throw std::invalid_argument("numClasses must be >= 2");
}

template <typename RowOf>
void CategoricalClassificationDiscretizer::trainOnRows(IndicatorSamples samples, std::size_t numFeatures,
                                                       RowOf rowOf,
                                                       const arma::Col<unsigned long long>& features,
                                                       const arma::Row<unsigned long>& y,
                                                       unsigned long numClasses, const TreeLimits& limits,
                                                       const arma::Row<float>& weights) {
  // Has to precede the next statement, which moves samples away.
  requireTargets(samples, y, numClasses);
  trainReplacing(std::move(samples), numFeatures, rowOf, features, weights, limits,
                 splitterOf(y, numClasses, criterion));
}

void CategoricalClassificationDiscretizer::Train(const arma::Mat<float>& X,
                                                 arma::Col<unsigned long long>& features,
                                                 const arma::Row<unsigned long>& y, unsigned long numClasses,
                                                 unsigned long minLeafSize, double minGainSplit,
                                                 unsigned long maxDepth, unsigned long maxLeafNodes,
                                                 const arma::Row<float>& weights) {
  trainOnRows(X, X.n_rows, ownRow, features, y, numClasses,
              {minLeafSize, minGainSplit, maxDepth, maxLeafNodes}, weights);
}

void CategoricalClassificationDiscretizer::TrainCodes(const arma::Row<long long>& codes,
                                                      std::size_t numCategories,
                                                      const arma::Row<unsigned long>& y,
                                                      unsigned long numClasses, const TreeLimits& limits,
                                                      const arma::Row<float>& weights) {
  CodedCategories categories = CodedCategories::of(codes, numCategories);
  // The second argument is the name that length errors quote, as in "y length must equal
  // codes.n_elem". The codes come first because the sample count that y is held against is taken
  // from them.
  IndicatorSamples samples(categories.takeListed(), "codes.n_elem");
  requireTargets(samples, y, numClasses);
  trainCodesReplacing(std::move(samples), categories, weights, limits, splitterOf(y, numClasses, criterion));
}

void CategoricalClassificationDiscretizer::Train(const FeatureRows& X,
                                                 arma::Col<unsigned long long>& features,
                                                 const arma::Row<unsigned long>& y, unsigned long numClasses,
                                                 const TreeLimits& limits, const arma::Row<float>& weights) {
  // Feature numbers refer to the full matrix, hence numFeatures() rather than the row count of
  // X.values; rowOf turns such a number into the row that holds it.
  trainOnRows(
      X.values, X.numFeatures(), [&X](std::size_t f) { return X.rowOf(f); }, features, y, numClasses, limits,
      weights);
}

void CategoricalClassificationDiscretizer::restore(TrainedBins<double> bins,
                                                   std::vector<unsigned long> features,
                                                   const std::vector<unsigned long>& splitFeatures,
                                                   std::vector<unsigned long> predictions,
                                                   std::size_t numClasses) {
  // Statistics cover the classes up to the largest label present: one where
  // every trained row has class 0.
  if (numClasses < 1) throw std::invalid_argument("num_classes must be >= 1");
  // A chain of n splits ends in n + 1 tree bins, so 3 split features call for 4 predictions. The
  // bin for samples without an active indicator is not counted: restoreModel appends its
  // prediction itself. The check reads predictions before the next statement moves them.
  checkSavedPredictions(predictions, splitFeatures.size() + 1, numClasses);
  restoreModel(std::move(bins), std::move(features), splitFeatures, std::move(predictions),
               {numClasses, numClasses});
}
