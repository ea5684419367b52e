// The module's function table, in registration order.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace zarvo::python {

// The table of functions the module registers, ending with a null entry.
PyMethodDef* module_functions();

int register_module(PyObject* module);

}  // namespace zarvo::python
