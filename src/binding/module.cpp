// The Python module Rorevedazivu: four classes, each a thin wrapper that owns
// one core discretizer. The interpreter-version refusal and the
// "initialization failed" import error come from PYBIND11_MODULE itself.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "binding/criterion_names.h"
#include "binding/discretizer_py.h"
#include "categorical/categorical_classification_discretizer.h"
#include "categorical/categorical_regression_discretizer.h"
#include "univariate/univariate_classification_discretizer.h"
#include "univariate/univariate_regression_discretizer.h"

namespace {

namespace py = pybind11;
using rvz_binding::ClassificationPy;
using rvz_binding::RegressionPy;

// Each criterion is a separate splitter type in the template argument, so the choice made at run
// time becomes a choice of variant alternative.
class UnivariateClassificationDiscretizerPy
    : public ClassificationPy<std::variant<UnivariateClassificationDiscretizer<GiniSplitter>,
                                           UnivariateClassificationDiscretizer<EntropySplitter>>> {
 public:
  explicit UnivariateClassificationDiscretizerPy(std::string criterion) {
    // The emplace index follows the order of the variant's type list. Every result other than Gini
    // lands in alternative 1, so a further criterion needs both an alternative and a branch here.
    if (rvz_binding::classificationCriterion(std::move(criterion)) == SplitCriterion::Gini)
      discretizer.emplace<0>();
    else
      discretizer.emplace<1>();
  }
};

class UnivariateRegressionDiscretizerPy
    : public RegressionPy<std::variant<UnivariateRegressionDiscretizer<SquaredErrorSplitter>,
                                       UnivariateRegressionDiscretizer<AbsoluteErrorSplitter>>> {
 public:
  explicit UnivariateRegressionDiscretizerPy(std::string criterion) {
    // Index 0 must stay the squared-error type: reordering the variant's list alone would still
    // compile, but would train with the other criterion.
    if (rvz_binding::regressionCriterion(std::move(criterion)) == SplitCriterion::SquaredError)
      discretizer.emplace<0>();
    else
      discretizer.emplace<1>();
  }
};

// The categorical core takes its criterion as a constructor argument, so one type serves every
// criterion; the single-alternative variant lets it use the same base template as the univariate
// wrapper.
class CategoricalClassificationDiscretizerPy
    : public ClassificationPy<std::variant<CategoricalClassificationDiscretizer>> {
 public:
  explicit CategoricalClassificationDiscretizerPy(std::string criterion) {
    // The name is parsed before emplace runs, so an exception from the parser leaves the held
    // variant as it was.
    discretizer.emplace<0>(rvz_binding::classificationCriterion(std::move(criterion)));
  }
};

class CategoricalRegressionDiscretizerPy
    : public RegressionPy<std::variant<CategoricalRegressionDiscretizer>> {
 public:
  explicit CategoricalRegressionDiscretizerPy(std::string criterion) {
    // The parsed regression criterion is passed on whole; no branch is needed, unlike in the
    // univariate wrapper.
    discretizer.emplace<0>(rvz_binding::regressionCriterion(std::move(criterion)));
  }
};

// Members after Train, in the order Python lists them.
template <typename Py>
void addOutputs(py::class_<Py>& cls) {
  // numLeaves is registered as a property with a setter, so Python reads and assigns it without a
  // call, while the other four are called as methods.
  cls.def("getLeafNodeWeights", &Py::getLeafNodeWeights)
      .def("transform", &Py::transform, py::arg("X"))
      .def("getInSampleDiscretizations", &Py::getInSampleDiscretizations)
      .def("getBinPredictions", &Py::getBinPredictions)
      .def_property("numLeaves", &Py::getNumLeaves, &Py::setNumLeaves);
}

template <typename Py>
void registerClassification(py::module_& module, const char* name) {
  py::class_<Py> cls(module, name);
  // The default criterion is an ordinary string that goes through the same parser as a caller's,
  // so it must remain a name the parser accepts. numClasses has no default and must be given.
  cls.def(py::init<std::string>(), py::arg("criterion") = "gini")
      .def("Train", &Py::Train, py::arg("X"), py::arg("features"), py::arg("y"), py::arg("numClasses"),
           py::arg("minLeafSize") = 1, py::arg("minGainSplit") = 1e-07, py::arg("maxDepth") = 0,
           py::arg("maxLeafNodes") = 0, py::arg("sample_weight") = py::none());
  addOutputs(cls);
}

template <typename Py>
void registerRegression(py::module_& module, const char* name) {
  py::class_<Py> cls(module, name);
  // Without numClasses, the fourth positional argument of Train is minLeafSize here, whereas for
  // the classification classes it is numClasses.
  cls.def(py::init<std::string>(), py::arg("criterion") = "squared_error")
      .def("Train", &Py::Train, py::arg("X"), py::arg("features"), py::arg("y"), py::arg("minLeafSize") = 1,
           py::arg("minGainSplit") = 1e-07, py::arg("maxDepth") = 0, py::arg("maxLeafNodes") = 0,
           py::arg("sample_weight") = py::none());
  addOutputs(cls);
}

}  // namespace

// The name given to the macro becomes part of the init function Python looks up, so it must match
// the name the extension is imported under.
PYBIND11_MODULE(Rorevedazivu, module) {
  registerClassification<UnivariateClassificationDiscretizerPy>(module,
                                                                "UnivariateClassificationDiscretizer");
  registerRegression<UnivariateRegressionDiscretizerPy>(module, "UnivariateRegressionDiscretizer");
  registerClassification<CategoricalClassificationDiscretizerPy>(module,
                                                                 "CategoricalClassificationDiscretizer");
  registerRegression<CategoricalRegressionDiscretizerPy>(module, "CategoricalRegressionDiscretizer");
}
