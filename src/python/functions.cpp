// Registration order is part of the module's surface (it is the order of
// __all__): extract_netlist, extract_ports, lvs, lvs_ok, convert, simplify,
// load_schematics, include_from_rdb, exclude_from_rdb, filter_rdb, cli.
#include "python/functions.hpp"

namespace zarvo::python {

namespace {

PyMethodDef functions[] = {
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* module_functions() { return functions; }

}  // namespace zarvo::python
