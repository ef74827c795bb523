// The public Python module Rorevedazivu: four classes, each a thin wrapper
// that owns one core discretizer (public_wrappers.h). The interpreter-version refusal and the
// "initialization failed" import error come from PYBIND11_MODULE itself.
#include <pybind11/pybind11.h>

#include <string>

#include "binding/model_kinds.h"
#include "binding/public_wrappers.h"

namespace {

namespace py = pybind11;
using rvz_binding::ClassificationPy;
using rvz_binding::RegressionPy;

// The four classes, one per kind of model.
using UnivariateClassificationDiscretizerPy = ClassificationPy<rvz_binding::UnivariateClassificationKind>;
using UnivariateRegressionDiscretizerPy = RegressionPy<rvz_binding::UnivariateRegressionKind>;
using CategoricalClassificationDiscretizerPy = ClassificationPy<rvz_binding::CategoricalClassificationKind>;
using CategoricalRegressionDiscretizerPy = RegressionPy<rvz_binding::CategoricalRegressionKind>;

// Members after Train, in the order Python lists them.
template <typename Py>
void addOutputs(py::class_<Py>& cls) {
  // These members are defined in DiscretizerPy, which is not itself registered with pybind11; they
  // are bound through Py so that they appear on each Python class directly.
  cls.def("getLeafNodeWeights", &Py::getLeafNodeWeights)
      .def("transform", &Py::transform, py::arg("X"))
      .def("getInSampleDiscretizations", &Py::getInSampleDiscretizations)
      .def("getBinPredictions", &Py::getBinPredictions)
      .def_property("numLeaves", &Py::getNumLeaves, &Py::setNumLeaves);
}

template <typename Py>
void registerClassification(py::module_& module, const char* name) {
  py::class_<Py> cls(module, name);
  // Names pair with Train's parameters by position only. maxDepth and maxLeafNodes are both
  // std::size_t, so swapping their py::arg entries would still compile and silently exchange the
  // two keywords. A sample_weight left out reaches Train as None and is passed to toWeightRow.
  cls.def(py::init<std::string>(), py::arg("criterion") = "gini")
      .def("Train", &Py::Train, py::arg("X"), py::arg("features"), py::arg("y"), py::arg("numClasses"),
           py::arg("minLeafSize") = 1, py::arg("minGainSplit") = 1e-07, py::arg("maxDepth") = 0,
           py::arg("maxLeafNodes") = 0, py::arg("sample_weight") = py::none());
  addOutputs(cls);
}

template <typename Py>
void registerRegression(py::module_& module, const char* name) {
  py::class_<Py> cls(module, name);
  // The order follows RegressionPy::Train, which takes no class count, so minLeafSize comes
  // straight after y.
  cls.def(py::init<std::string>(), py::arg("criterion") = "squared_error")
      .def("Train", &Py::Train, py::arg("X"), py::arg("features"), py::arg("y"), py::arg("minLeafSize") = 1,
           py::arg("minGainSplit") = 1e-07, py::arg("maxDepth") = 0, py::arg("maxLeafNodes") = 0,
           py::arg("sample_weight") = py::none());
  addOutputs(cls);
}

}  // namespace

// module.cpp defines the same module name and therefore the same init symbol, so one extension can
// link only one of the two sources.
PYBIND11_MODULE(Rorevedazivu, module) {
  // The template argument fixes the Kind, and with it the core types, while the string fixes the
  // name Python sees. Nothing ties the two together, so keep them matched when adding a class.
  registerClassification<UnivariateClassificationDiscretizerPy>(module,
                                                                "UnivariateClassificationDiscretizer");
  registerRegression<UnivariateRegressionDiscretizerPy>(module, "UnivariateRegressionDiscretizer");
  registerClassification<CategoricalClassificationDiscretizerPy>(module,
                                                                 "CategoricalClassificationDiscretizer");
  registerRegression<CategoricalRegressionDiscretizerPy>(module, "CategoricalRegressionDiscretizer");
}
