// load_schematics: schematic files, plain or "name:path", into one map of
// named netlists.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/netlist_text.hpp"
#include "app/schematics.hpp"
#include "netlist/schematic_spec.hpp"
#include "python/functions.hpp"
#include "python/text_output.hpp"

namespace zarvo::python {

namespace {
constexpr const char* kLoadSchematicsParameters[] = {"paths"};
}  // namespace

PyResult<Ref> load_schematics(const Call& call) {
    PyResult<BoundArguments> args =
        bind_arguments(Signature{"load_schematics", kLoadSchematicsParameters, 1}, call);
    if (!args) return error_set();
    PyResult<Ref> items = convert_argument("paths", (*args)[0], to_sequence);
    if (!items) return error_set();

    // Every item is read before any file is: the first bad one ends the call
    // with its own error.
    const Py_ssize_t n = PyTuple_GET_SIZE(items->get());
    std::vector<netlist::SchematicSpec> specs;
    specs.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyTuple_GET_ITEM(items->get(), i);
        if (PyUnicode_Check(item)) {
            Py_ssize_t size = 0;
            const char* text = PyUnicode_AsUTF8AndSize(item, &size);
            if (text) {
                const std::string_view spec(text, static_cast<size_t>(size));
                // As for path arguments: the file named, or none.
                if (spec.find('\0') != std::string_view::npos) return raise_value_error("embedded null byte");
                specs.push_back(app::split_schematic_spec(spec));
                continue;
            }
            // Not UTF-8 text: taken as a path, which then fails as one.
            PyErr_Clear();
        }
        PyResult<PathArg> path = to_path(item);
        if (!path) return error_set();
        if (!path_text(*path)) return error_set();
        specs.push_back(netlist::SchematicSpec{std::nullopt, std::filesystem::path(path->native)});
    }

    auto loaded = app::load_schematics(specs);
    if (!loaded) return raise_app_error(loaded.error(), "Failed to load schematics: ");
    auto text = app::compact_json(*loaded);
    // The records are let go before the str is made: a large schematic's
    // text is held twice then, not the records besides.
    *loaded = {};
    return text_result(text);
}

}  // namespace zarvo::python
