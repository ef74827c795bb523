#pragma once
// The engine module's functions take their arguments as Python gave them and
// convert each in turn, so that one of the wrong type raises a TypeError that
// names it, the type it needs and what was given, rather than pybind11's
// listing of the whole signature. pybind11 still writes the signatures with
// the converted types, and converts each argument as it would have.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace rvz_binding {

namespace py = pybind11;

/// The Python object given for an argument of type T, not yet converted.
template <typename T>
struct Given {
  py::object object;
};

/// Throws py::type_error "<name> must be <expected>, got <repr of given> (<its type>)".
[[noreturn]] void refuseArgument(const char* name, const std::string& expected, py::handle given);

/// What an argument of type T must be, in words.
template <typename T>
std::string expectedArgument() {
  if constexpr (std::is_same_v<T, std::size_t>)
    return "an integer from 0 to 2**64 - 1";
  else if constexpr (std::is_same_v<T, double>)
    return "a real number";
  else if constexpr (std::is_same_v<T, std::string>)
    return "a str";
  else if constexpr (std::is_same_v<T, py::array>)
    return "a numpy array";
  else
    return "an array NumPy can cast to " +
           py::str(py::dtype::of<typename T::value_type>()).cast<std::string>();
}

/// given as a T, converted as pybind11 converts an argument of type T.
template <typename T>
T convertArgument(const py::object& given, const char* name) {
  if constexpr (std::is_same_v<T, py::object>) {
    return given;
  } else {
    py::detail::make_caster<T> caster;
    if (!caster.load(given, true)) refuseArgument(name, expectedArgument<T>(), given);
    return py::detail::cast_op<T>(std::move(caster));
  }
}

namespace detail {

/// The names of the py::arg entries among a def's extras, in order.
template <typename... Extra>
std::vector<const char*> argumentNames(std::size_t expected, const Extra&... extra) {
  std::vector<const char*> names;
  const auto add = [&names](const auto& item) {
    if constexpr (std::is_base_of_v<py::arg, std::decay_t<decltype(item)>>) names.push_back(item.name);
  };
  (add(extra), ...);
  if (names.size() != expected) throw std::logic_error("every converted argument needs a py::arg");
  return names;
}

/// The arguments converted in order: a braced list evaluates left to right,
/// so the first one of the wrong type is the one named.
template <typename... Args, std::size_t... I>
std::tuple<std::decay_t<Args>...> convertArguments(const std::vector<const char*>& names,
                                                   std::index_sequence<I...>,
                                                   const Given<std::decay_t<Args>>&... given) {
  return std::tuple<std::decay_t<Args>...>{convertArgument<std::decay_t<Args>>(given.object, names[I])...};
}

}  // namespace detail

/// scope.def(name, f, extra...) with every argument converted by
/// convertArgument under the name its py::arg gives it.
template <typename R, typename... Args, typename... Extra>
void defConverting(py::module_& scope, const char* name, R (*f)(Args...), const Extra&... extra) {
  scope.def(
      name,
      [f,
       names = detail::argumentNames(sizeof...(Args), extra...)](const Given<std::decay_t<Args>>&... given) {
        return std::apply(
            f, detail::convertArguments<Args...>(names, std::index_sequence_for<Args...>{}, given...));
      },
      extra...);
}

/// The same for a member function of a bound class.
template <typename C, typename Method, typename R, typename... Args, typename... Extra>
void defConvertingMethod(py::class_<C>& scope, const char* name, Method f, const Extra&... extra) {
  scope.def(
      name,
      [f, names = detail::argumentNames(sizeof...(Args), extra...)](
          C& self, const Given<std::decay_t<Args>>&... given) {
        return std::apply(
            [&](auto&&... values) -> R { return (self.*f)(values...); },
            detail::convertArguments<Args...>(names, std::index_sequence_for<Args...>{}, given...));
      },
      extra...);
}

template <typename C, typename R, typename... Args, typename... Extra>
void defConverting(py::class_<C>& scope, const char* name, R (C::*f)(Args...), const Extra&... extra) {
  defConvertingMethod<C, decltype(f), R, Args...>(scope, name, f, extra...);
}

template <typename C, typename R, typename... Args, typename... Extra>
void defConverting(py::class_<C>& scope, const char* name, R (C::*f)(Args...) const, const Extra&... extra) {
  defConvertingMethod<C, decltype(f), R, Args...>(scope, name, f, extra...);
}

}  // namespace rvz_binding

namespace pybind11::detail {

/// Takes any object; the signature names the type it is converted to.
template <typename T>
struct type_caster<rvz_binding::Given<T>> {
  PYBIND11_TYPE_CASTER(rvz_binding::Given<T>, make_caster<T>::name);
  bool load(handle source, bool) {
    value.object = reinterpret_borrow<object>(source);
    return true;
  }
};

}  // namespace pybind11::detail
