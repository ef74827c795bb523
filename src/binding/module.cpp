// The Python module: one registration call per area of the surface.
// The interpreter-version refusal and the "initialization failed" import error
// come from PYBIND11_MODULE itself.
#include <pybind11/pybind11.h>

PYBIND11_MODULE(Rorevedazivu, module) { (void)module; }
