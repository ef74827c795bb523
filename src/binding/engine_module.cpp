// The private module rorevedazivu_learn._engine: the four kinds of model of
// the public module over the same core, with their state saved to and
// restored from plain dicts, the exact merge of candidate bins, per-bin sums
// and float32 copies of a table's columns; the interpreter lock is released
// while the core works. Its classes wrap other C++ types than the public
// module's, so both modules can be loaded together.
#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "binding/bin_summary_py.h"
#include "binding/column_copies_py.h"
#include "binding/engine_py.h"
#include "binding/given_arguments.h"
#include "binding/merge_py.h"

namespace {

namespace py = pybind11;
using rvz_binding::convertArgument;
using rvz_binding::defConverting;
using rvz_binding::EnginePy;
using rvz_binding::Given;

template <typename Kind>
py::class_<EnginePy<Kind>> registerEngine(py::module_& module, const char* name, const char* criterion) {
  using Engine = EnginePy<Kind>;
  py::class_<Engine> cls(module, name);
  cls.def(py::init([](const Given<std::string>& given) {
            return std::make_unique<Engine>(convertArgument<std::string>(given.object, "criterion"));
          }),
          py::arg("criterion") = criterion);
  defConverting(cls, "transform", &Engine::transform, py::arg("X"));
  cls.def_property_readonly("trained", &Engine::isTrained)
      .def_property_readonly("num_leaves", &Engine::numLeaves)
      .def("get_state", &Engine::getState)
      .def_static("from_state", &Engine::fromState, py::arg("state"));
  // The saved format, from its one owner: the kind a state names, and the dtype
  // of each of its fields ("" for a number).
  cls.attr("KIND") = rvz_binding::kindName(Kind{});
  py::dict fields;
  for (const rvz_binding::StateField& field : Engine::stateFields()) fields[field.name.c_str()] = field.dtype;
  cls.attr("STATE_FIELDS") = fields;
  return cls;
}

template <typename Kind>
py::class_<EnginePy<Kind>> registerClassification(py::module_& module, const char* name) {
  auto cls = registerEngine<Kind>(module, name, "gini");
  defConverting(cls, "train", &EnginePy<Kind>::trainClassification, py::arg("X"), py::arg("features"),
                py::arg("y"), py::arg("num_classes"), py::arg("min_leaf_size") = 1,
                py::arg("min_gain_split") = 1e-07, py::arg("max_depth") = 0, py::arg("max_leaf_nodes") = 0,
                py::arg("min_leaf_weight") = 0.0, py::arg("sample_weight") = py::none());
  return cls;
}

template <typename Kind>
py::class_<EnginePy<Kind>> registerRegression(py::module_& module, const char* name) {
  auto cls = registerEngine<Kind>(module, name, "squared_error");
  defConverting(cls, "train", &EnginePy<Kind>::trainRegression, py::arg("X"), py::arg("features"),
                py::arg("y"), py::arg("min_leaf_size") = 1, py::arg("min_gain_split") = 1e-07,
                py::arg("max_depth") = 0, py::arg("max_leaf_nodes") = 0, py::arg("min_leaf_weight") = 0.0,
                py::arg("sample_weight") = py::none());
  return cls;
}

// The indicator-group kinds also train from one category code per sample.
void registerCategorical(py::module_& module) {
  using Classification = EnginePy<rvz_binding::CategoricalClassificationKind>;
  auto classification =
      registerClassification<rvz_binding::CategoricalClassificationKind>(module, "CategoricalClassification");
  defConverting(classification, "train_codes", &Classification::trainCodesClassification, py::arg("codes"),
                py::arg("num_categories"), py::arg("y"), py::arg("num_classes"), py::arg("min_leaf_size") = 1,
                py::arg("min_gain_split") = 1e-07, py::arg("max_depth") = 0, py::arg("max_leaf_nodes") = 0,
                py::arg("min_leaf_weight") = 0.0, py::arg("sample_weight") = py::none());
  using Regression = EnginePy<rvz_binding::CategoricalRegressionKind>;
  auto regression =
      registerRegression<rvz_binding::CategoricalRegressionKind>(module, "CategoricalRegression");
  defConverting(regression, "train_codes", &Regression::trainCodesRegression, py::arg("codes"),
                py::arg("num_categories"), py::arg("y"), py::arg("min_leaf_size") = 1,
                py::arg("min_gain_split") = 1e-07, py::arg("max_depth") = 0, py::arg("max_leaf_nodes") = 0,
                py::arg("min_leaf_weight") = 0.0, py::arg("sample_weight") = py::none());
}

}  // namespace

PYBIND11_MODULE(_engine, module) {
  module.attr("FORMAT_VERSION") = rvz_binding::kFormatVersion;
  registerClassification<rvz_binding::UnivariateClassificationKind>(module, "UnivariateClassification");
  registerRegression<rvz_binding::UnivariateRegressionKind>(module, "UnivariateRegression");
  registerCategorical(module);
  rvz_binding::registerMergeBins(module);
  rvz_binding::registerSummariseBins(module);
  rvz_binding::registerFloat32Columns(module);
}
