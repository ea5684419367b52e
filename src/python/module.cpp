// The _zarvo extension module: definition, start-up and registration.
//
// Start-up only registers the functions and DEFAULT_TOLERANCE_NM; nothing is
// read, compiled or cached at import.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "config/lvs_options.hpp"
#include "python/functions.hpp"

namespace zarvo::python {

namespace {

// Appends `name` to the module's __all__, creating the list when missing.
int append_to_all(PyObject* module, PyObject* name) {
    // GetAttrString returns a new reference, which is released on every path below. Only an
    // AttributeError counts as a missing __all__; other errors propagate.
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        all = PyList_New(0);
        if (!all) return -1;
        // SetAttrString does not take over `all`, so the local reference is still released after
        // the append.
        if (PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_DECREF(all);
            return -1;
        }
    }
    // An existing __all__ of another type, such as a tuple, is refused rather than replaced.
    if (!PyList_Check(all)) {
        Py_DECREF(all);
        PyErr_SetString(PyExc_TypeError, "__all__ must be a list");
        return -1;
    }
    int rc = PyList_Append(all, name);
    Py_DECREF(all);
    return rc;
}

// The name comes from the created function's __name__, that is def->ml_name, and goes into __all__
// before the attribute is set. Both references are released whatever the outcome.
int add_function(PyObject* module, PyObject* module_name, PyMethodDef* def) {
    PyObject* func = PyCFunction_NewEx(def, module, module_name);
    if (!func) return -1;
    PyObject* name = PyObject_GetAttrString(func, "__name__");
    if (!name) {
        Py_DECREF(func);
        return -1;
    }
    int rc = append_to_all(module, name);
    if (rc == 0) rc = PyObject_SetAttr(module, name, func);
    Py_DECREF(name);
    Py_DECREF(func);
    return rc;
}

// Takes ownership of value and releases it on every path. A null value means its creation failed
// with an error set, so a constructor call can be passed straight in.
int add_attribute(PyObject* module, const char* name, PyObject* value) {
    if (!value) return -1;
    PyObject* key = PyUnicode_FromString(name);
    if (!key) {
        Py_DECREF(value);
        return -1;
    }
    int rc = append_to_all(module, key);
    if (rc == 0) rc = PyObject_SetAttr(module, key, value);
    Py_DECREF(key);
    Py_DECREF(value);
    return rc;
}

}  // namespace

int register_module(PyObject* module) {
    PyObject* module_name = PyModule_GetNameObject(module);
    if (!module_name) return -1;
    // Stops at the table's null-name terminator. The functions enter __all__ in table order, and
    // DEFAULT_TOLERANCE_NM comes last.
    for (PyMethodDef* def = module_functions(); def->ml_name; ++def) {
        if (add_function(module, module_name, def) < 0) {
            Py_DECREF(module_name);
            return -1;
        }
    }
    Py_DECREF(module_name);
    return add_attribute(module, "DEFAULT_TOLERANCE_NM", PyLong_FromLongLong(config::kDefaultToleranceNm));
}

namespace {

// This is the exec slot of multi-phase start-up. %.200s bounds the type name's length in the
// message.
int module_exec(PyObject* module) {
    if (!PyModule_Check(module)) {
        PyErr_Format(PyExc_TypeError, "expected a module object, got %.200s",
                     Py_TYPE(module)->tp_name);
        return -1;
    }
    return register_module(module);
}

// The Py_mod_gil slot is compiled in only where the headers define it, and it declares the module
// runnable without the GIL.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

// m_size is 0, so there is no per-module state, and there is no method table; module_exec adds the
// functions.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_zarvo",
    "",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace zarvo::python

// PyModuleDef_Init returns the definition; Python then creates the module and runs module_exec.
PyMODINIT_FUNC PyInit__zarvo(void) { return PyModuleDef_Init(&zarvo::python::module_def); }
