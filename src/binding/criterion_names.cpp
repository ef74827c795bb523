#include "binding/criterion_names.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace rvz_binding {

// The message reaches Python as a C string decoded as UTF-8, so a NUL byte
// would cut it short and a byte that is not UTF-8 would turn the refusal into
// a decoding error: Python's own decoder writes such bytes as \xNN instead.
std::string quotedName(const std::string& name) {
  namespace py = pybind11;
  const py::object text = py::bytes(name).attr("decode")("utf-8", "backslashreplace");
  return text.attr("replace")(py::str(std::string(1, '\0')), "\\x00").cast<std::string>();
}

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
  throw std::invalid_argument("criterion must be 'gini', 'entropy', or 'log_loss' (got '" + quotedName(name) +
                              "')");
}

SplitCriterion regressionCriterion(std::string criterion) {
  const std::string name = normalizeCriterion(std::move(criterion));
  if (name == "squared_error" || name == "mse") return SplitCriterion::SquaredError;
  if (name == "absolute_error" || name == "mae") return SplitCriterion::AbsoluteError;
  throw std::invalid_argument("criterion must be 'squared_error' or 'absolute_error' (got '" +
                              quotedName(name) + "')");
}

std::string criterionName(SplitCriterion criterion) {
  switch (criterion) {
    case SplitCriterion::Gini:
      return "gini";
    case SplitCriterion::Entropy:
      return "entropy";
    case SplitCriterion::SquaredError:
      return "squared_error";
    case SplitCriterion::AbsoluteError:
      return "absolute_error";
  }
  return "unknown";
}

}  // namespace rvz_binding
