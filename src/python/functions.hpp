// The module's function table, in registration order, and the bodies of the
// functions it holds.
#pragma once

#include "python/binding.hpp"

namespace zarvo::python {

// The table of functions the module registers, ending with a null entry.
PyMethodDef* module_functions();

int register_module(PyObject* module);

// Netlist and port-table functions.
PyResult<Ref> extract_netlist(const Call& call);
PyResult<Ref> extract_ports(const Call& call);
PyResult<Ref> convert(const Call& call);
PyResult<Ref> simplify(const Call& call);
PyResult<Ref> load_schematics(const Call& call);

// The LVS run.
PyResult<Ref> lvs(const Call& call);
PyResult<Ref> lvs_ok(const Call& call);

// lyrdb item filters.
PyResult<Ref> include_from_rdb(const Call& call);
PyResult<Ref> exclude_from_rdb(const Call& call);
PyResult<Ref> filter_rdb(const Call& call);

// The command line (cli_function.cpp).
PyResult<Ref> cli(const Call& call);

}  // namespace zarvo::python
