#include "binding/given_arguments.h"

#include <string>

namespace rvz_binding {

namespace {

// Long enough to show a value or the start of a list, short enough for one line.
constexpr std::size_t kShownLength = 60;

std::string shown(py::handle given) {
  if (py::isinstance<py::array>(given)) {
    const auto array = py::reinterpret_borrow<py::array>(given);
    return "a numpy array of dtype " + py::str(array.dtype()).cast<std::string>() + " with " +
           std::to_string(array.ndim()) + " dimension(s)";
  }
  std::string text = py::repr(given).cast<std::string>();
  if (text.size() > kShownLength) {
    // Cut at the start of a character: the message must stay UTF-8.
    std::size_t cut = kShownLength;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  return text + " (" + Py_TYPE(given.ptr())->tp_name + ")";
}

}  // namespace

void refuseArgument(const char* name, const std::string& expected, py::handle given) {
  throw py::type_error(std::string(name) + " must be " + expected + ", got " + shown(given));
}

}  // namespace rvz_binding
