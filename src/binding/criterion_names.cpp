#include "binding/criterion_names.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace rvz_binding {

std::string normalizeCriterion(std::string criterion) {
  const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  const auto first = std::find_if_not(criterion.begin(), criterion.end(), isSpace);
  const auto last = std::find_if_not(criterion.rbegin(), criterion.rend(), isSpace).base();
  std::string out = first < last ? std::string(first, last) : std::string();
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

SplitCriterion classificationCriterion(std::string criterion) {
  const std::string name = normalizeCriterion(std::move(criterion));
  if (name == "gini") return SplitCriterion::Gini;
  if (name == "entropy" || name == "log_loss") return SplitCriterion::Entropy;
  throw std::invalid_argument("criterion must be 'gini', 'entropy', or 'log_loss' (got '" + name + "')");
}

SplitCriterion regressionCriterion(std::string criterion) {
  const std::string name = normalizeCriterion(std::move(criterion));
  if (name == "squared_error" || name == "mse") return SplitCriterion::SquaredError;
  if (name == "absolute_error" || name == "mae") return SplitCriterion::AbsoluteError;
  throw std::invalid_argument("criterion must be 'squared_error' or 'absolute_error' (got '" + name + "')");
}

}  // namespace rvz_binding
